/*
 * Carries the display's settings from JSON to the properties that QML binds to. loadConfig starts
 * from a record of built-in defaults, lets the file change it, and apply copies the result into
 * the members. The setters replace single members afterwards; a later loadConfig overwrites what
 * they set. All properties share one change signal, so each change makes QML read its bindings on
 * them again.
 */
#include "custom_data.h"

#include <QDebug>
#include <QFileInfo>

#include "tav_cfg.h"
#include "zul_paths.h"

namespace {
constexpr const char *CUSTOM_DATA_FILE = "/etc/tav/tav_update.json";
}

// nlohmann::json finds this function by its name and parameter types, so both must stay as they
// are.
void from_json(const nlohmann::json &j, CUSTOM_DATA_CFG &c)
{
    // The values already in c serve as defaults: {"flip": true} changes flip and nothing else.
    // value() throws on a wrong type, when earlier fields may already be assigned.
    const CUSTOM_DATA_CFG cur = c;
    c.progressFillColor = j.value("progressFillColor", cur.progressFillColor);
    c.progressBackgroundColor = j.value("progressBackgroundColor", cur.progressBackgroundColor);
    c.backgroundColor = j.value("backgroundColor", cur.backgroundColor);
    c.textColor = j.value("textColor", cur.textColor);
    c.imagePath = j.value("imagePath", cur.imagePath);
    c.fontDir = j.value("fontDir", cur.fontDir);
    c.imageTopMargin = j.value("imageTopMargin", cur.imageTopMargin);
    c.progressBottomMargin = j.value("progressBottomMargin", cur.progressBottomMargin);
    c.flip = j.value("flip", cur.flip);
}

// The keys must match those in from_json. The border colour is left out, so it does not survive a
// round trip.
void to_json(nlohmann::json &j, const CUSTOM_DATA_CFG &c)
{
    j = nlohmann::json{{"progressFillColor", c.progressFillColor},
                       {"progressBackgroundColor", c.progressBackgroundColor},
                       {"backgroundColor", c.backgroundColor},
                       {"textColor", c.textColor},
                       {"imagePath", c.imagePath},
                       {"fontDir", c.fontDir},
                       {"imageTopMargin", c.imageTopMargin},
                       {"progressBottomMargin", c.progressBottomMargin},
                       {"flip", c.flip}};
}

QString defaultCustomDataPath()
{
    return QString::fromStdString(zul::root_path(CUSTOM_DATA_FILE));
}

CustomData::CustomData(QObject *parent, const QString &path) : QObject(parent)
{
    // The members keep their own initial values here, not the record's: the bottom margin is 0,
    // while a path to a missing file gives 80.
    if (path.isEmpty()) return;
    loadConfig(path);
}

void CustomData::loadConfig(const QString &path)
{
    CUSTOM_DATA_CFG cfg;
    if (!QFileInfo::exists(path)) {
        // As for every configuration: no file, the built-in defaults.
        qDebug() << "Path does not exist " << path;
    } else {
        // read_cfg changes cfg only when the whole file read, so a bad file leaves the defaults.
        const int rc = TAV_CFG::read_cfg(path.toStdString(), &cfg);
        if (rc != 0) qDebug().noquote() << "Error while trying to read from cfg path: " << path << "\n\terr: " << rc;
    }
    // Signalled once, after every member is set, so no binding sees a mix of old and new settings.
    apply(cfg);
    emit customDataChanged();
}

// Emits nothing itself; the caller does. This is the only place where the border colour gets its
// value.
void CustomData::apply(const CUSTOM_DATA_CFG &c)
{
    m_progressFillColor = QString::fromStdString(c.progressFillColor);
    m_progressBackgroundColor = QString::fromStdString(c.progressBackgroundColor);
    m_progressBorderColor = QString::fromStdString(c.progressBorderColor);
    m_backgroundColor = QString::fromStdString(c.backgroundColor);
    m_textColor = QString::fromStdString(c.textColor);
    m_imagePath = QString::fromStdString(c.imagePath);
    m_fontDir = QString::fromStdString(c.fontDir);
    m_imageTopMargin = c.imageTopMargin;
    m_progressBottomMargin = c.progressBottomMargin;
    m_flip = c.flip;
}

// There is no comparison with the old value, so setting the same text again also signals.
void CustomData::setText(QString &field, const QString &v)
{
    field = v;
    emit customDataChanged();
}

void CustomData::setProgressFillColor(const QString &v) { setText(m_progressFillColor, v); }
void CustomData::setProgressBackgroundColor(const QString &v) { setText(m_progressBackgroundColor, v); }
void CustomData::setBackgroundColor(const QString &v) { setText(m_backgroundColor, v); }
void CustomData::setImagePath(const QString &v) { setText(m_imagePath, v); }
void CustomData::setFontDir(const QString &v) { setText(m_fontDir, v); }
