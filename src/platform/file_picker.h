#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>

// One file the user picked: its bytes and its name as the picker gave it.
struct PickedFile {
    QByteArray bytes;
    QString name;
};

// The platform's dialog for opening one file, behind an interface so that callers can be
// tested without a window. None when the user picked nothing.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // extensions without the dot ("jpg", "pdf").
    virtual QFuture<std::optional<PickedFile>> pick(const QString& title, const QStringList& extensions) = 0;
};
