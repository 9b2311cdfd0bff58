#pragma once
// The loaded log as the screens read it: one object over the back end's log model,
// read by reference (a property read copies one field, never the parsed log), and
// changed() only when the log changed.
#include <QObject>
#include <QString>
#include <QVariantList>

#include "file_models.h"

class LogView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename NOTIFY changed)
    Q_PROPERTY(QString savedFolder READ savedFolder NOTIFY changed)
    Q_PROPERTY(QString unsavedFolder READ unsavedFolder NOTIFY changed)
    Q_PROPERTY(QString logTime READ logTime NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QVariantList log_module_data READ log_module_data NOTIFY changed)
    Q_PROPERTY(QString load_error READ load_error NOTIFY changed)
public:
    explicit LogView(const logModel_t &model, QObject *parent = nullptr) : QObject(parent), m(model) {}
    QString filename() const { return m.filename; }
    QString savedFolder() const { return m.savedFolder; }
    QString unsavedFolder() const { return m.unsavedFolder; }
    QString logTime() const { return m.logTime; }
    QString username() const { return m.username; }
    QString location() const { return m.location; }
    QString notes() const { return m.notes; }
    QVariantList log_module_data() const { return m.log_module_data; }
    QString load_error() const { return m.load_error; }

signals:
    void changed();

private:
    const logModel_t &m;
};
