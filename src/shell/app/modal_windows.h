// The ticker's modal windows as the toolkit shows them: the context menu, one
// QMenu ("TickerMenu") of the items the rules give; and, when the program ends,
// every open dialog and menu closed, so that none holds the close.
#pragma once

#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "kestrane/shell/context_menu.h"

namespace kestrane::shell {

// Runs the menu at a screen position; Command::None when it closed without a choice.
// `shown` holds the menu while it is open (the strip lists it for screen readers).
Command PopUpMenu(QWidget& parent, const std::vector<MenuItem>& items, QPoint globalPosition,
                  QPointer<QMenu>& shown);
// Rejects every visible dialog (About box, Preferences sheet, message box) and
// closes every visible menu.
void CloseModalWindows();

}  // namespace kestrane::shell
