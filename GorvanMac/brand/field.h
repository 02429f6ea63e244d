#pragma once

// A text field on a white rounded surface: a sand border at rest, a thicker
// teal border while it has focus (eased over 0.15 s). Secure fields hide
// their characters; large fields use bigger type. Return commits nothing.

#include <QString>
#include <QWidget>

class QLineEdit;

namespace gorvan {

class YPAnimatedValue;

class GVField : public QWidget {
    Q_OBJECT
public:
    GVField(QString placeholder, bool secure = false, bool large = false, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }
    bool isSecure() const { return m_secure; }
    bool isLarge() const { return m_large; }
    bool isFocused() const { return m_focused; }
    // The border as drawn now.
    QColor borderColor() const;
    double borderWidth() const;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    bool m_secure;
    bool m_large;
    bool m_focused = false;
    YPAnimatedValue* m_focus;
};

} // namespace gorvan
