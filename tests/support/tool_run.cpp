/*
 * Runs one external program to its end and collects its output, blocking the caller. The timeout
 * applies to the start and to the run separately.
 */
#include "support/tool_run.h"

#include <QProcess>

ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs) {
    ToolRun run;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) {
        run.err = "cannot start " + program.toUtf8();
        return run;
    }
    if (!input.isEmpty()) p.write(input);
    // Sends end of file, without which a tool that reads its input to the end would wait until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        run.err = program.toUtf8() + " timed out";
        return run;
    }
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    // A crashed program has no meaningful exit code, so it reports -1.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}
