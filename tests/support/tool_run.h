#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What an external program did: exit code (-1 when it could not start or timed out)
// and its output streams.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `args` (and `input` on its standard input), waiting up to
// `timeoutMs`. For checking produced files with standard tools (unzip, xmllint, python3).
ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                int timeoutMs = 120000);
