/*
 * Runs a command through one path however it is triggered, and refreshes action states just before
 * the event loop waits. A trigger first puts the check mark back, then calls the list's
 * beforeExecute and the action's onExecute. The next updateActions lets onUpdate show the
 * resulting state.
 */
#include "platform/ui/ActionList.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSignalBlocker>

namespace ui {

Action::Action(const QString &objectName, QObject *parent) : QAction(parent)
{
    setObjectName(objectName);
    connect(this, &QAction::triggered, this, [this] {
        // The handlers decide the check mark, as their update handlers show it: undo Qt's own toggle.
        if (isCheckable()) {
            // Blocked signals keep the restored mark from emitting toggled a second time.
            const QSignalBlocker quiet(this);
            setChecked(!isChecked());
        }
        execute();
    });
}

void Action::runUpdate()
{
    if (onUpdate) onUpdate(*this);
}

void Action::execute()
{
    // An action without a handler skips beforeExecute as well.
    if (!onExecute) return;
    if (auto *list = qobject_cast<ActionList *>(parent()); list && list->beforeExecute)
        list->beforeExecute(*this);
    onExecute(*this);
}

ActionList::ActionList(QObject *parent) : QObject(parent)
{
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ActionList::updateActions);
}

Action *ActionList::add(const QString &name)
{
    auto *a = new Action(name, this);
    m_actions.append(a);
    return a;
}

Action *ActionList::find(const QString &name) const
{
    for (Action *a : m_actions)
        if (a->objectName() == name) return a;
    return nullptr;
}

void ActionList::updateActions()
{
    // An update handler that runs an event loop of its own can re-enter here; the flag ends that
    // nested call at once.
    if (m_updating) return;
    m_updating = true;
    for (Action *a : m_actions)
        a->runUpdate();
    m_updating = false;
}

} // namespace ui
