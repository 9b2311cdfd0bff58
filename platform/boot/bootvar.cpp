#include "bootvar.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

BootVar::BootVar(const QStringList &args)
    : QObject(nullptr)
{
    parse_args(args);
}

void BootVar::parse_args(const QStringList &args)
{
    QCommandLineParser parser;
    const QCommandLineOption bootcount({"b", "bootcount"}, tr("bootcount"), "0");
    const QCommandLineOption bootlimit({"l", "bootlimit"}, tr("bootlimit"), "3");
    const QCommandLineOption ustate({"s", "ustate"}, tr("ustate"), "0");
    parser.addOption(bootcount);
    parser.addOption(bootlimit);
    parser.addOption(ustate);
    // parse(), not process(): unknown options such as "--UNFLIP" must neither print nor end the program.
    parser.parse(args);

    // value() is empty for an absent option; toInt gives 0 for empty or non-numeric text.
    m_bootcount = parser.value(bootcount).toInt(nullptr, 10);
    m_bootlimit = parser.value(bootlimit).toInt(nullptr, 10);
    m_ustate = parser.value(ustate).toInt(nullptr, 10);
}
