#pragma once

#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

class ZPill;
class ZText;
class ZListRow;

// "About": the product, its version, what it does, the legal pages and its maker.
class AboutScreen : public ZPage {
    Q_OBJECT
public:
    explicit AboutScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // "Version —" until the package information arrives, then "Version 1.4.2 · build 37"
    // (the version alone without a build number).
    static QString versionLine(const QString& version, const QString& build);
    // The maker card's last line for a year.
    static QString copyrightLine(int year);

    QString versionText() const;
    QString copyrightText() const;
    ZListRow* legalRow(const QString& title) const;
    ZControl* makerCard() const { return m_maker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* heroBlock();
    QWidget* featuresGroup();
    QWidget* legalGroup();
    QWidget* buildMakerCard();
    QWidget* buildBody();
    void openLink(const QString& link);

    ProviderContainer& m_container;
    ZPill* m_version = nullptr;
    ZText* m_copyright = nullptr;
    ZControl* m_maker = nullptr;
    QList<ZListRow*> m_legal;
};
