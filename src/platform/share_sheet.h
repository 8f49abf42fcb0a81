#pragma once

#include <QFuture>
#include <QString>

// Offers a text to other applications. Desktops have no system share sheet, so the app
// gives its own bottom sheet (widgets/share_sheet_view.h); tests pass a recording fake.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Completes with true once the sheet was shown and closed, false when it could not
    // be shown. What the user chose in it is not reported.
    virtual QFuture<bool> share(const QString& text, const QString& subject) = 0;
};
