#pragma once

#include <QPointer>
#include <QWidget>

// A modal layer over one window: covers it with the scrim, keeps the keyboard inside
// itself (Tab cycles through its controls, the window's shortcuts are held back, focus
// that wanders outside is brought back) and gives focus back to where it was when it
// closes. Overlays stack; only the top one of a window takes input.
class ZModalOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ZModalOverlay(QWidget* window);
    ~ZModalOverlay() override;

    // The panel that holds the overlay's content; taps outside it are barrier taps.
    QWidget* panel() const { return m_panel; }
    // The top overlay of `window`, or null.
    static ZModalOverlay* top(const QWidget* window);
    // Removes the overlay and gives focus back; safe to call twice.
    void close();
    bool isClosing() const { return m_closing; }
    // The controls that Tab visits inside the overlay, in focus-chain order.
    QList<QWidget*> tabStops() const;

    // A page pushed over the window's open overlays (a picker opened from a sheet) puts
    // them aside: hidden and out of the stack's input rules until resumed. Gives the ones
    // put aside, bottom first.
    static QList<QPointer<ZModalOverlay>> suspendAll(const QWidget* window);
    // Shows the overlays again (those still open), bottom first.
    static void resume(const QList<QPointer<ZModalOverlay>>& overlays);
    bool isSuspended() const { return m_suspended; }

protected:
    // A tap on the barrier or Escape. The default does nothing (blocking dialogs).
    virtual void dismiss() {}
    // Puts the panel in place for the window's size.
    virtual void placePanel() = 0;
    // Where focus goes when the overlay opens.
    virtual QWidget* initialFocus() const;
    void open();

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ZOverlayGuard;
    QWidget* restoreTarget() const;
    QWidget* m_panel;
    QPointer<QWidget> m_restore;
    QString m_restoreName;
    bool m_hadFocus = false;  // the page had the focus when the overlay opened
    bool m_closing = false;
    bool m_suspended = false;
};
