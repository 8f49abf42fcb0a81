#pragma once

#include "data/models/app_settings.h"
#include "gst/gst_report.h"
#include "platform/share_sink.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <functional>
#include <optional>

class QVBoxLayout;
class SettingsController;
class ZToggleRow;

// "GST reports": one month's GSTR-1 figures for the accountant, the three files of the
// month (workbook, CSV zip, Tally import) and the Tally ledger names. The figures shown
// stay as read until the page is pulled down, the month changes or a setting changes.
class GstReportsScreen : public ZPage {
    Q_OBJECT
public:
    explicit GstReportsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The month that opens on `now`: this month from its 21st day on, else the previous
    // one (the first day).
    static QDate defaultMonth(QDate today);
    // The 15 months of the month sheet, this month first (each the first day).
    static QList<QDate> offeredMonths(QDate today);
    // "2025-03".
    static QString stem(QDate month);

    QDate month() const { return m_month; }
    // Shows `first`'s month and reads its report.
    void showMonth(QDate first);
    // The report shown; none while the first read of the month runs or after a failure.
    const std::optional<Gstr1>& report() const { return m_report; }

    // The actions of the page.
    void pickMonth();
    QFuture<void> workbook();
    QFuture<void> csv();
    QFuture<void> tally();
    void editLedgers();
    // Pull to refresh: the whole family read again.
    QFuture<void> reload();

private:
    enum class Read { loading, ready, failed };

    QFuture<void> readMonth();
    void render();
    QWidget* buildContent();
    void addSetupBanners(QVBoxLayout* l, const AppSettings& s);
    void addFigures(QVBoxLayout* l, const Gstr1& r);
    void addFileWarnings(QVBoxLayout* l, const Gstr1& r);
    void addFiles(QVBoxLayout* l);
    void addLedgers(QVBoxLayout* l, const AppSettings& s, const Gstr1& r);
    QWidget* buildLoading();
    // Makes the file's bytes and writes them (off the UI thread), then offers it.
    QFuture<void> send(const QString& blocking, std::function<QFuture<SharedFile>()> make, const QString& mime,
                       const QString& label);
    // Stores the settings changed; a failure shows "Could not save: " and its reason.
    void store(std::function<void(AppSettings&)> change);
    QString label() const;

    ProviderContainer& m_container;
    SettingsController& m_settings;
    QDate m_month;
    std::optional<Gstr1> m_report;
    Read m_read = Read::loading;
    QString m_error;
    quint64 m_generation = 0;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};
