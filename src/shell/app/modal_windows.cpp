// The context menu's QMenu and the closing of the modal windows.
#include "modal_windows.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>

namespace kestrane::shell {

Command PopUpMenu(QWidget& parent, const std::vector<MenuItem>& items, QPoint globalPosition) {
    QMenu menu(&parent);
    menu.setObjectName(QStringLiteral("TickerMenu"));
    for (const MenuItem& item : items) {
        if (item.IsSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        action->setData(int(item.command));
        action->setEnabled(item.enabled);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    QAction* chosen = menu.exec(globalPosition);
    return chosen ? Command(chosen->data().toInt()) : Command::None;
}

void CloseModalWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(widget)) menu->close();
    }
}

}  // namespace kestrane::shell
