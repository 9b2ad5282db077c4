#pragma once

#include <QAction>
#include <QList>
#include <QObject>
#include <functional>

namespace ui {

// An action whose enabled and checked state an update handler sets whenever the program is idle.
class Action : public QAction {
    Q_OBJECT
public:
    Action(const QString &objectName, QObject *parent);
    std::function<void(Action &)> onUpdate;
    std::function<void(Action &)> onExecute;
    int imageIndex = -1;
    void runUpdate();
    void execute();
};

// Runs every action's update handler when the event loop is about to wait, at most once per wait.
class ActionList : public QObject {
    Q_OBJECT
public:
    explicit ActionList(QObject *parent = nullptr);
    Action *add(const QString &name);
    Action *find(const QString &name) const;
    const QList<Action *> &actions() const { return m_actions; }
    void updateActions();
    // Runs before every command, whichever menu item, tool button or key started it.
    std::function<void(Action &)> beforeExecute;

private:
    QList<Action *> m_actions;
    bool m_updating = false;
};

} // namespace ui
