#include "password_store.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "zul_files.h"

namespace gui_login {

namespace {

const char *const user_names[2] = {"admin", "debug"};
const char *const kdf_name = "pbkdf2-sha256";

int index_of(level_t level)
{
    return level == LEVEL_ADMIN ? 0 : 1;
}

// Strict base64: a stray character refuses the file instead of being skipped.
bool decode(const nlohmann::json &v, QByteArray *out)
{
    if (!v.is_string())
        return false;
    const std::string &s = v.get_ref<const std::string &>();
    auto r = QByteArray::fromBase64Encoding(QByteArray::fromStdString(s), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return false;
    *out = *r;
    return true;
}

}  // namespace

bool typeable(const QString &password)
{
    for (const QChar c : password) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter && !QStringLiteral(" ,.?-").contains(c))
            return false;
    }
    return true;
}

PasswordStore::PasswordStore(const QString &path) : m_path(path)
{
}

level_t PasswordStore::level_of(const QString &user)
{
    if (user == QLatin1String(user_names[0]))
        return LEVEL_ADMIN;
    if (user == QLatin1String(user_names[1]))
        return LEVEL_DEBUG;
    return LEVEL_DEFAULT;
}

QByteArray PasswordStore::derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              hash_bytes);
}

bool PasswordStore::equal_in_constant_time(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

password_hash_t PasswordStore::builtin(level_t level)
{
    // The defaults "admin" and "debug" ship with, as salted hashes only.
    password_hash_t h;
    h.iterations = 20000;
    if (level == LEVEL_ADMIN) {
        h.salt = QByteArray::fromBase64("m42CykBf+juzsFSPMlw4Ug==");
        h.hash = QByteArray::fromBase64("zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM=");
    } else {
        h.salt = QByteArray::fromBase64("dSRl2xU2q5sTrjWiZ1uaWQ==");
        h.hash = QByteArray::fromBase64("NF/EZDlhODkprb6ECUtokmPcytL6At3uGs6MRWsGjQo=");
    }
    return h;
}

bool PasswordStore::parse_text(const QByteArray &text, users_t *out, QString *why)
{
    nlohmann::json j = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        *why = QStringLiteral("not a JSON object");
        return false;
    }
    std::array<password_hash_t, 2> users;
    for (int i = 0; i < 2; ++i) {
        const char *name = user_names[i];
        const auto it = j.find(name);
        if (it == j.end() || !it->is_object()) {
            *why = QStringLiteral("no entry for ") + QLatin1String(name);
            return false;
        }
        const nlohmann::json &u = *it;
        password_hash_t h;
        const auto kdf = u.find("kdf");
        const auto iter = u.find("iterations");
        const bool kdf_ok = kdf != u.end() && kdf->is_string() && kdf->get<std::string>() == kdf_name;
        const bool iter_ok = iter != u.end() && iter->is_number_integer() && iter->get<int64_t>() >= min_iterations &&
                             iter->get<int64_t>() <= max_iterations;
        const bool salt_ok = u.contains("salt") && decode(u["salt"], &h.salt) && h.salt.size() >= 8;
        const bool hash_ok = u.contains("hash") && decode(u["hash"], &h.hash) && h.hash.size() == hash_bytes;
        if (!kdf_ok || !iter_ok || !salt_ok || !hash_ok) {
            *why = QStringLiteral("the entry of %1 has a missing or bad %2")
                       .arg(QLatin1String(name),
                            !kdf_ok ? "kdf" : !iter_ok ? "iterations" : !salt_ok ? "salt" : "hash");
            return false;
        }
        h.iterations = int(iter->get<int64_t>());
        users[size_t(i)] = h;
    }
    *out = users;
    return true;
}

std::string PasswordStore::to_text(const users_t &users)
{
    nlohmann::json j = nlohmann::json::object();
    for (int i = 0; i < 2; ++i) {
        const password_hash_t &h = users[size_t(i)];
        j[user_names[i]] = {{"kdf", kdf_name},
                            {"iterations", h.iterations},
                            {"salt", h.salt.toBase64().toStdString()},
                            {"hash", h.hash.toBase64().toStdString()}};
    }
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool PasswordStore::write()
{
    const std::string p = m_path.toStdString();
    zul::make_dirs(QFileInfo(m_path).path().toStdString());
    const int rc = zul::write_file_atomic(p, to_text(m_users), 0600);
    if (rc != 0)
        qWarning().noquote() << "Passwords file" << m_path << "cannot be written:" << strerror(rc);
    return rc == 0;
}

void PasswordStore::load()
{
    m_users = {builtin(LEVEL_ADMIN), builtin(LEVEL_DEBUG)};
    m_usable = true;
    QFile f(m_path);
    if (!f.exists()) {
        if (write())
            qInfo().noquote() << "Passwords file" << m_path << "created with the built-in defaults";
        return;
    }
    QString why;
    bool ok = false;
    if (!f.open(QIODevice::ReadOnly)) {
        why = f.errorString();
    } else if (f.size() > max_file_bytes) {
        why = QStringLiteral("larger than %1 bytes").arg(max_file_bytes);
    } else {
        ok = parse_text(f.read(max_file_bytes), &m_users, &why);
    }
    f.close();
    if (ok) {
        // Only the interface may read the hashes.
        struct stat st {};
        if (::stat(m_path.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & 077) != 0) {
            ::chmod(m_path.toLocal8Bit().constData(), 0600);
            qInfo().noquote() << "Passwords file" << m_path << "was open to others, now mode 0600";
        }
        return;
    }
    // Kept for inspection, never overwritten in place.
    m_users = {builtin(LEVEL_ADMIN), builtin(LEVEL_DEBUG)};
    if (zul::move_aside(m_path.toStdString()) == 0) {
        qWarning().noquote() << "Passwords file" << m_path << "does not read (" + why + "), moved aside to"
                             << m_path + ".bad" << "and replaced by the built-in defaults";
        write();
    } else {
        m_usable = false;
        qWarning().noquote() << "Passwords file" << m_path << "does not read (" + why +
                                    ") and cannot be moved aside: advanced logins are refused";
    }
}

check_t PasswordStore::check(const QString &user, const QString &password, level_t *level) const
{
    *level = LEVEL_DEFAULT;
    const level_t want = level_of(user);
    if (want == LEVEL_DEFAULT)
        return CHECK_UNKNOWN_USER;
    if (!m_usable)
        return CHECK_BAD_PASSWORD;
    const password_hash_t &h = m_users[size_t(index_of(want))];
    if (!equal_in_constant_time(derive(password, h.salt, h.iterations), h.hash))
        return CHECK_BAD_PASSWORD;
    *level = want;
    return CHECK_OK;
}

bool PasswordStore::set_password(const QString &user, const QString &password)
{
    const level_t l = level_of(user);
    // One the on-screen keyboard cannot type would lock the user out.
    if (l == LEVEL_DEFAULT || !m_usable || password.isEmpty() || !typeable(password))
        return false;
    password_hash_t h;
    h.iterations = new_iterations;
    h.salt.resize(salt_bytes);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(h.salt.data()), salt_bytes / 4);
    h.hash = derive(password, h.salt, h.iterations);
    const password_hash_t old = m_users[size_t(index_of(l))];
    m_users[size_t(index_of(l))] = h;
    if (!write()) {
        m_users[size_t(index_of(l))] = old;
        return false;
    }
    return true;
}

}  // namespace gui_login
