#pragma once

#include <QLabel>

// The message of the message dialog: word-wrapped, with tab characters moved to tab stops, as it
// was measured.
class MessageLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The flags the text is both measured and drawn with.
    static constexpr int TextFlags = Qt::TextWordWrap | Qt::TextExpandTabs;

protected:
    void paintEvent(QPaintEvent *) override;
};
