// The update display's appearance: colours, picture, fonts and margins, read from
// a JSON file and overridden by command-line options.
#pragma once

#include <QObject>
#include <QString>

#include <string>

#include <nlohmann/json.hpp>

// The record behind the file, with the built-in defaults.
struct CUSTOM_DATA_CFG {
    std::string progressFillColor = "#17a81a";
    std::string progressBackgroundColor = "#e6e6e6";
    std::string progressBorderColor = "black";  // not in the file
    std::string backgroundColor = "white";
    std::string textColor = "black";
    std::string imagePath;
    std::string fontDir;
    double imageTopMargin = 0.0;
    double progressBottomMargin = 80.0;
    bool flip = false;
};

// A missing key keeps the default; a key of the wrong type fails the whole read.
void from_json(const nlohmann::json &j, CUSTOM_DATA_CFG &c);
void to_json(nlohmann::json &j, const CUSTOM_DATA_CFG &c);

// "/etc/tav/tav_update.json", moved by ZUL_ROOT.
QString defaultCustomDataPath();

class CustomData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString progressFillColor READ progressFillColor NOTIFY customDataChanged)
    Q_PROPERTY(QString progressBackgroundColor READ progressBackgroundColor NOTIFY customDataChanged)
    Q_PROPERTY(QString progressBorderColor READ progressBorderColor NOTIFY customDataChanged)
    Q_PROPERTY(QString backgroundColor READ backgroundColor NOTIFY customDataChanged)
    Q_PROPERTY(QString textColor READ textColor NOTIFY customDataChanged)
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY customDataChanged)
    Q_PROPERTY(QString fontDir READ fontDir NOTIFY customDataChanged)
    Q_PROPERTY(double imageTopMargin READ imageTopMargin NOTIFY customDataChanged)
    Q_PROPERTY(double progressBottomMargin READ progressBottomMargin NOTIFY customDataChanged)
    Q_PROPERTY(bool flip READ flip NOTIFY customDataChanged)

public:
    /** An empty path gives empty texts and zeros (the default construction of QML). */
    explicit CustomData(QObject *parent = nullptr, const QString &path = QString());

    /** Built-in defaults, then the file when it reads whole. */
    void loadConfig(const QString &path);

    QString progressFillColor() const { return m_progressFillColor; }
    QString progressBackgroundColor() const { return m_progressBackgroundColor; }
    QString progressBorderColor() const { return m_progressBorderColor; }
    QString backgroundColor() const { return m_backgroundColor; }
    QString textColor() const { return m_textColor; }
    QString imagePath() const { return m_imagePath; }
    QString fontDir() const { return m_fontDir; }
    double imageTopMargin() const { return m_imageTopMargin; }
    double progressBottomMargin() const { return m_progressBottomMargin; }
    bool flip() const { return m_flip; }

    // Command-line overrides.
    void setProgressFillColor(const QString &v);
    void setProgressBackgroundColor(const QString &v);
    void setBackgroundColor(const QString &v);
    void setImagePath(const QString &v);
    void setFontDir(const QString &v);

signals:
    void customDataChanged();

private:
    void apply(const CUSTOM_DATA_CFG &c);
    // One override: the field takes v and the display is told.
    void setText(QString &field, const QString &v);

    QString m_progressFillColor;
    QString m_progressBackgroundColor;
    QString m_progressBorderColor;
    QString m_backgroundColor;
    QString m_textColor;
    QString m_imagePath;
    QString m_fontDir;
    double m_imageTopMargin = 0.0;
    double m_progressBottomMargin = 0.0;
    bool m_flip = false;
};
