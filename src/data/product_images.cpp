#include "data/product_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

ProductImages::ProductImages(QString dataDir) : m_dataDir(std::move(dataDir)) {}

std::optional<QString> ProductImages::init() {
    QMutexLocker lock(&m_mutex);
    if (m_folder) return m_folder;
    if (m_dataDir.isEmpty()) return std::nullopt;
    const QString folder = QDir::cleanPath(QDir(m_dataDir).absoluteFilePath(QString::fromLatin1(folderName)));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return std::nullopt;
    m_folder = folder;
    return m_folder;
}

std::optional<QString> ProductImages::baseName(const QString& name) {
    const QString base = name.section(QLatin1Char('/'), -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) return std::nullopt;
    for (const QChar c : base) {
        // A backslash or colon is a folder or drive on Windows; control characters
        // belong in no file name.
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return base;
}

std::optional<QString> ProductImages::file(const std::optional<QString>& name) const {
    if (!name || name->isEmpty()) return std::nullopt;
    const auto base = baseName(*name);
    if (!base) return std::nullopt;
    QMutexLocker lock(&m_mutex);
    if (!m_folder) return std::nullopt;
    return *m_folder + QLatin1Char('/') + *base;
}

void ProductImages::remove(const std::optional<QString>& name) const {
    if (!name || name->contains(QLatin1Char('/'))) return;
    const auto path = file(name);
    if (!path) return;
    const QFileInfo info(*path);
    if (info.isFile() || info.isSymLink()) QFile::remove(*path);
}
