// The saved logs, firmware on a stick and licence notices as the screens reach them (forwarders).
#include "backend.h"

#include <QFile>
#include <QFileInfo>

#include "zul_files.h"

// ---------------------------------------------------------------- log and firmware forwarders

void BackEnd::set_folder(QString folder)
{
    logModel.folder = folder;
}

void BackEnd::get_log_file(QString filename)
{
    // The signal goes out whether or not the log loaded, because a failed load also changes what
    // the screen has to show.
    logModel.get_log_file(filename, QString());
    emit logScreenChanged();
}

bool BackEnd::save_log(QString filename)
{
    // The name is checked before it is joined to the folder. Nothing is copied here: the file must
    // already be in savedFolder, and true means that its file system was synced.
    if (!gui_safe_name(filename))
        return false;
    const QString path = logModel.savedFolder + "/" + filename;
    if (!QFileInfo(path).isFile())
        return false;
    return zul::sync_fs_of(path.toStdString()) == 0;
}

bool BackEnd::export_log_json(QString filename)
{
    return logModel.export_log_json(filename);
}

bool BackEnd::export_log_csv(QString filename)
{
    return logModel.export_log_csv(filename);
}

bool BackEnd::do_delete_log(QString filename)
{
    return logModel.delete_one(filename);
}

QString BackEnd::rename_log(QString filename, QString newname)
{
    const QString n = logModel.rename(filename, newname);
    // An empty result means the rename did not happen. The model then keeps its name, and the
    // caller gets the name in force either way.
    if (!n.isEmpty()) {
        logModel.filename = n;
        emit logScreenChanged();
    }
    return logModel.filename;
}

bool BackEnd::save_log_metadata(QString filename, QString username, QString location, QString notes, bool savedFolder)
{
    // The flag picks one of the model's two folders; the screen is told even when saving failed.
    const bool ok = logModel.save_metadata(filename, username, location, notes,
                                           savedFolder ? logModel.savedFolder : logModel.unsavedFolder);
    emit logScreenChanged();
    return ok;
}

void BackEnd::reload_file()
{
    logModel.reload_file();
    emit logScreenChanged();
}

bool BackEnd::device_connected()
{
    return update_service->device_connected();
}

bool BackEnd::detect_firmware()
{
    return update_service->detect_firmware();
}

bool BackEnd::start_firmware_update()
{
    return update_service->hand_over();
}

bool BackEnd::start_firmware_progress()
{
    return update_service->start_progress();
}

QVariantList BackEnd::get_firmware_progress()
{
    return update_service->progress();
}

QString BackEnd::read_notices(const QString &name)
{
    // Keeps the lookup directly inside the resource folder: "../x" and "sub/x" are both turned
    // away. A refused name and a file that does not open give the same empty text.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    QFile f(QStringLiteral(":/qml/assets/") + name);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll());
}
