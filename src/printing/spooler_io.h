#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

// One printer installed on this computer, as the platform's print system knows it.
struct InstalledPrinter {
    QString name;
    QString model;
    bool isDefault = false;
    bool available = true;  // online and taking jobs
    friend bool operator==(const InstalledPrinter&, const InstalledPrinter&) = default;
};

// The platform's print spooler: CUPS on Linux, winspool on Windows. Every call blocks
// on the spooler; callers run them off the UI thread. Failures throw UserError with a
// sentence for the cashier.
class Spooler {
public:
    virtual ~Spooler() = default;

    virtual QList<InstalledPrinter> printers() = 0;
    // The bytes unchanged as one raw document titled "zarvel bill". Returns once the
    // spooler holds all of them; an empty list is a document of 0 bytes.
    virtual void spoolRaw(const QString& printer, const QByteArray& bytes) = 0;
    // A PDF document, printed by the spooler's own driver for that printer.
    virtual void spoolPdf(const QString& printer, const QString& title, const QByteArray& pdf, int copies = 1) = 0;

    // This computer's spooler: the default CUPS server, or winspool on Windows.
    static std::shared_ptr<Spooler> system();

    static constexpr const char* rawTitle = "zarvel bill";
    // The sentences of a spooler that fails, worded for this computer.
    static QString cannotOpen(const QString& printer);
    static QString refused(const QString& printer);
    static QString stopped(const QString& printer);
};

#ifndef Q_OS_WIN
// A CUPS server: the default one (empty server), or "host:port" or a socket path.
class CupsSpooler : public Spooler {
public:
    explicit CupsSpooler(QString server = {}) : m_server(std::move(server)) {}

    QList<InstalledPrinter> printers() override;
    void spoolRaw(const QString& printer, const QByteArray& bytes) override;
    void spoolPdf(const QString& printer, const QString& title, const QByteArray& pdf, int copies = 1) override;

private:
    void spool(const QString& printer, const QString& title, const char* format, const QByteArray& bytes, int copies);
    QString m_server;
};
#endif
