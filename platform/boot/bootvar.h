#pragma once
// Boot counters the board's start-up passes on the command line of both Qt programs:
// boots since the last update, boots allowed, and the update state (2 took, 3 failed).
#include <QObject>
#include <QStringList>

class BootVar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int bootcount READ bootcount NOTIFY bootValChanged)
    Q_PROPERTY(int bootlimit READ bootlimit NOTIFY bootValChanged)
    Q_PROPERTY(int ustate READ ustate NOTIFY bootValChanged)

public:
    /** Parses args at once; options it does not know are ignored. */
    explicit BootVar(const QStringList &args);

    int bootcount() const { return m_bootcount; }
    int bootlimit() const { return m_bootlimit; }
    int ustate() const { return m_ustate; }

    /** Reads "-b/--bootcount", "-l/--bootlimit", "-s/--ustate"; absent or non-numeric gives 0. */
    void parse_args(const QStringList &args);

signals:
    // Declared for the properties; the values never change once parsed.
    void bootValChanged();

private:
    int m_bootcount = 0;
    int m_bootlimit = 0;
    int m_ustate = 0;
};
