#pragma once

#include "platform/file_picker.h"
#include "platform/file_saver.h"
#include "utils/futures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The open dialog as a test answers it: gives `next` (none: the user cancelled) and
// records what it was asked. A file above the caller's limit fails as the real one does.
class FakeFilePicker : public FilePicker {
public:
    std::optional<PickedFile> next;
    QString title;
    QStringList extensions;
    qint64 maxBytes = 0;
    QString folder;  // where the dialog was asked to open
    int asked = 0;

protected:
    QFuture<std::optional<PickedFile>> open(const QString& t, const QStringList& ext, qint64 limit,
                                            const QString& in) override {
        ++asked;
        folder = in;
        title = t;
        extensions = ext;
        maxBytes = limit;
        if (next && next->bytes.size() > limit)
            return failedFuture<std::optional<PickedFile>>(std::make_exception_ptr(FileTooLarge(next->name, limit)));
        return readyFuture(next);
    }
};

// The save dialog as a test answers it: saves to `answer` (none: the user cancelled),
// adding the extension and writing as the real one does, and records what it was asked.
class FakeFileSaver : public FileSaver {
public:
    std::optional<QString> answer;
    QString title;
    QString suggestedName;
    QStringList extensions;
    QByteArray bytes;
    int asked = 0;
    std::function<void()> whenAsked;  // runs as the dialog is answered, before the file is written

    QFuture<std::optional<QString>> choose(const QString& t, const QString& suggested, const QStringList& ext) override {
        ++asked;
        if (whenAsked) whenAsked();
        title = t;
        suggestedName = suggested;
        extensions = ext;
        if (!answer) return readyFuture(std::optional<QString>());
        return readyFuture(std::optional<QString>(withExtension(*answer, ext)));
    }
    QFuture<std::optional<QString>> save(const QString& t, const QString& suggested, const QStringList& ext,
                                         const QByteArray& data) override {
        bytes = data;
        const std::optional<QString> path = choose(t, suggested, ext).result();
        if (!path) return readyFuture(path);
        try {
            write(*path, data);
        } catch (...) {
            return failedFuture<std::optional<QString>>();
        }
        return readyFuture(path);
    }
};
