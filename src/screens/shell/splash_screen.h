#pragma once

#include "providers/provider_container.h"

#include <QWidget>
#include <chrono>

class ZButton;
class ZProgressBar;
class ZText;

// The app's first page: the name and a progress bar while the shop file opens on the
// database thread ("Starting up" 0.1, "Opening your shop" 0.45, "Ready" 1.0), then the
// main screen in its place 220 ms later. A file that cannot be opened shows the reason,
// the detail under "Details", and Retry and Quit.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds readyHold{220};

    explicit SplashScreen(ProviderContainer& container, QWidget* parent = nullptr);

    QString stepText() const;
    double progress() const;
    QString versionText() const;
    bool failed() const { return m_failed; }
    QString failureText() const;
    ZButton* retryButton() const { return m_retry; }
    ZButton* quitButton() const { return m_quit; }
    ZButton* detailsButton() const { return m_detailsToggle; }

signals:
    // The shop file is open (before the hold).
    void opened();
    // The hold is over: the main screen is made next.
    void handingOver();
    // The shop file could not be opened: what to do, and the technical detail.
    void openFailed(const QString& sentence, const QString& detail);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFailure();
    void boot();
    void openShop();
    void step(const QString& text, double value);
    void showFailure(const QString& sentence, const QString& detail);
    void handOver();

    ProviderContainer& m_container;
    ZText* m_step = nullptr;
    ZProgressBar* m_bar = nullptr;
    ZText* m_version = nullptr;
    QWidget* m_failure = nullptr;
    ZText* m_sentence = nullptr;
    ZText* m_detail = nullptr;
    ZButton* m_detailsToggle = nullptr;
    ZButton* m_retry = nullptr;
    ZButton* m_quit = nullptr;
    bool m_started = false;
    bool m_failed = false;
};
