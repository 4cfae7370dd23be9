// The context menu's QMenu and the closing of the modal windows.
#include "modal_windows.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>

namespace kestrane::shell {

Command PopUpMenu(QWidget& parent, const std::vector<MenuItem>& items, QPoint globalPosition,
                  QPointer<QMenu>& shown) {
    QMenu menu(&parent);
    menu.setObjectName(QStringLiteral("TickerMenu"));
    Command chosen = Command::None;
    for (const MenuItem& item : items) {
        if (item.IsSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        action->setEnabled(item.enabled);
        if (item.checked || item.checkable) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        // An item may be triggered without a click (a screen reader's action): that
        // chooses it and closes the menu as a click does.
        QObject::connect(action, &QAction::triggered, &menu, [&chosen, &menu, command = item.command] {
            chosen = command;
            menu.close();
        });
    }
    // A popup is no child of the application in the accessibility tree.
    shown = &menu;
    menu.exec(globalPosition);
    shown.clear();
    return chosen;
}

void CloseModalWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(widget)) menu->close();
    }
}

}  // namespace kestrane::shell
