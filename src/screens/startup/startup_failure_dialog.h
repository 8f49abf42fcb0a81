#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Shown when the app cannot start: one sentence that says what to do, and the
// technical detail for support folded under "Details" (with a button that copies it).
class StartupFailureDialog : public QDialog {
    Q_OBJECT
public:
    StartupFailureDialog(const QString& sentence, const QString& detail, QWidget* parent = nullptr);

    bool detailsShown() const;

private:
    void setDetailsShown(bool shown);

    QPushButton* m_toggle = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QPushButton* m_copy = nullptr;
};
