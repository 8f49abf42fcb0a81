// winspool: the spooler of Windows builds.
#include "printing/spooler_io.h"

#ifdef Q_OS_WIN

#include "utils/user_error.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <windows.h>
#include <winspool.h>

namespace winspool_io {

// Lists printers through Qt but spools through winspool directly, as raw bytes must pass no
// printer driver. It has no fields: each job opens and closes its own handle.
class WinSpooler : public Spooler {
public:
    QList<InstalledPrinter> printers() override {
        QList<InstalledPrinter> out;
        const QString defaultName = QPrinterInfo::defaultPrinterName();
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
            InstalledPrinter p;
            p.name = info.printerName();
            p.model = info.makeAndModel();
            // With no default printer the name is empty, so no entry is marked.
            p.isDefault = p.name == defaultName;
            p.available = info.state() != QPrinter::Error;
            out.append(p);
        }
        return out;
    }

    void spoolRaw(const QString& printer, const QByteArray& bytes) override {
        std::wstring name = printer.toStdWString();
        HANDLE handle = nullptr;
        if (!OpenPrinterW(name.data(), &handle, nullptr)) throw UserError(cannotOpen(printer));
        // Writable arrays, because DOC_INFO_1W takes non-const pointers.
        wchar_t docName[] = L"zarvel bill";
        wchar_t dataType[] = L"RAW";
        DOC_INFO_1W info{docName, nullptr, dataType};
        // Returns the job id, 0 on failure; the handle is closed before the throw, which would
        // otherwise leak it.
        if (StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
            ClosePrinter(handle);
            throw UserError(refused(printer));
        }
        StartPagePrinter(handle);
        // An empty list still gets a buffer to point at, but the length passed stays 0, so written
        // == 0 counts as success.
        QByteArray buffer = bytes.isEmpty() ? QByteArray(1, '\0') : bytes;
        DWORD written = 0;
        const BOOL ok = WritePrinter(handle, buffer.data(), DWORD(bytes.size()), &written);
        EndPagePrinter(handle);
        EndDocPrinter(handle);
        ClosePrinter(handle);
        // Checked only after the handle is closed. A short write, say 500 of 800 bytes, fails even
        // when the call reports success.
        if (!ok || written != DWORD(bytes.size())) throw UserError(stopped(printer));
    }

    void spoolPdf(const QString& printer, const QString&, const QByteArray&, int) override {
        // winspool takes no PDF; Windows prints PDFs through the print dialog's driver.
        throw UserError(refused(printer));
    }
};

}  // namespace winspool_io

std::shared_ptr<Spooler> Spooler::system() { return std::make_shared<winspool_io::WinSpooler>(); }

#endif
