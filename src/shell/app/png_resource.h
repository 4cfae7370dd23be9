// The program's own PNG pictures, read as PNG and nothing else: a reader left to
// guess a picture's format loads every image plugin of the system to ask it, and
// keeps them in memory for the whole run.
#pragma once

#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace kestrane::shell {

inline QPixmap ReadPngResource(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace kestrane::shell
