#pragma once

#include <QWidget>
#include <functional>

class ProviderContainer;
class ZButton;
class ZCountUp;
class ZText;

// The bill under the camera while scanning item after item: how many lines it has and
// what it comes to, "Done" to close the scanner and "Charge" to close it and go on to
// the payment. Follows the cart.
class ScanFooter : public QWidget {
    Q_OBJECT
public:
    ScanFooter(ProviderContainer& container, std::function<void()> charge, QWidget* parent = nullptr);

    QString caption() const;
    double total() const;
    ZButton* doneButton() const { return m_done; }
    ZButton* chargeButton() const { return m_charge; }

    // "Bill is empty", or "1 item in the bill", "3 items in the bill".
    static QString captionFor(qsizetype lines);

private:
    void refresh();
    // Closes the scanner this footer sits in.
    void closeScanner();

    ProviderContainer& m_container;
    std::function<void()> m_chargeAction;
    ZText* m_caption;
    ZCountUp* m_total;
    ZButton* m_done;
    ZButton* m_charge;
};
