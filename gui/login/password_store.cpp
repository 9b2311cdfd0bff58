/*
 * Keeps the password records of the two advanced users in memory and in one JSON file, and answers
 * logins against them. load() turns the file into records through parse_text(), creates it when
 * missing, or passes a damaged one to refuse(), which swaps it for a locked file. Each way through
 * load() ends by noting a stamp of the file, and check() loads again when the stamp on disk
 * differs. set_password() changes one record and writes both users back through write(). Until
 * load() has run, m_usable is false and set_password() refuses.
 */
#include "password_store.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "tav_cfg.h"
#include "zul_files.h"

namespace gui_login {

namespace {

// The position here is the user's index in users_t, so the order must agree with index_of() and
// level_of().
const char *const user_names[2] = {"admin", "debug"};
const char *const kdf_name = "pbkdf2-sha256";

// Whatever is not LEVEL_ADMIN gives 1, LEVEL_DEFAULT included, so callers must rule out
// LEVEL_DEFAULT first or they reach the debug record.
int index_of(level_t level)
{
    return level == LEVEL_ADMIN ? 0 : 1;
}

// Strict base64: a stray character refuses the file instead of being skipped.
bool decode(const nlohmann::json &v, QByteArray *out)
{
    // get_ref() throws on a value of another type, so the type is tested before it.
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

// An empty text passes, since the loop finds nothing to object to; set_password() tests for that
// itself.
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
    // The time taken grows with iterations, which is why parse_text() caps them. The last argument
    // fixes the result at the 32 bytes parse_text() demands.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              hash_bytes);
}

bool PasswordStore::equal_in_constant_time(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Differences are gathered with OR and there is no early exit. For "abcd" and "abce" only the
    // last step adds a bit: 0x64 ^ 0x65 = 0x01, so diff ends as 1.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

password_hash_t PasswordStore::shipped(level_t level)
{
    // The published defaults; each unit stores them under salts of its own, so one unit's
    // file says nothing about another's.
    password_hash_t h;
    h.iterations = new_iterations;
    h.salt.resize(salt_bytes);
    // fillRange() counts in 32-bit words: 16 / 4 = 4 words fill the salt. salt_bytes must stay a
    // multiple of 4, or the last bytes would not be random.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(h.salt.data()), salt_bytes / 4);
    h.hash = derive(QLatin1String(level == LEVEL_ADMIN ? "quorbital" : "mintgrove"), h.salt, h.iterations);
    return h;
}

bool PasswordStore::parse_text(const QByteArray &text, users_t *out, QString *why)
{
    nlohmann::json j;
    // An array such as [] parses well but has no named entries, hence the second test.
    if (TAV_CFG::parse_json(text.toStdString(), &j, "passwords file") != 0 || !j.is_object()) {
        *why = QStringLiteral("not a JSON object");
        return false;
    }
    // Records are gathered here and copied to *out only when both have passed, so a refusal leaves
    // the caller's records untouched.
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
        // A mark of false is refused too: an entry is either locked by exactly this one key or
        // complete.
        const auto lock = u.find("locked");
        if (lock != u.end()) {
            // Locked, and nothing else: a hash beside it would leave doubt which holds.
            if (!lock->is_boolean() || !lock->get<bool>() || u.size() != 1) {
                *why = QStringLiteral("the entry of %1 has a bad locked mark").arg(QLatin1String(name));
                return false;
            }
            users[size_t(i)] = h;  // no password until one is set
            continue;
        }
        const auto kdf = u.find("kdf");
        const auto iter = u.find("iterations");
        // The type is tested before get(), which would throw on a number or a list.
        const bool kdf_ok = kdf != u.end() && kdf->is_string() && kdf->get<std::string>() == kdf_name;
        // 20000 to 40000 pass; 19999 and 40001 do not. The lower bound also keeps a file from
        // smuggling in 0, which means locked, and the upper one makes the later cast to int
        // lossless.
        const bool iter_ok = iter != u.end() && iter->is_number_integer() && iter->get<int64_t>() >= min_iterations &&
                             iter->get<int64_t>() <= max_iterations;
        const bool salt_ok = u.contains("salt") && decode(u["salt"], &h.salt) && h.salt.size() >= 8;
        const bool hash_ok = u.contains("hash") && decode(u["hash"], &h.hash) && h.hash.size() == hash_bytes;
        // The message names just the first bad field, in the order kdf, iterations, salt, hash,
        // and never its value.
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
        // The mark stands alone because parse_text() refuses a locked entry with any other key.
        if (h.locked()) {
            j[user_names[i]] = {{"locked", true}};
            continue;
        }
        j[user_names[i]] = {{"kdf", kdf_name},
                            {"iterations", h.iterations},
                            {"salt", h.salt.toBase64().toStdString()},
                            {"hash", h.hash.toBase64().toStdString()}};
    }
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// A path that cannot be examined gives the default stamp with exists false. lstat() looks at a
// link itself, so a file swapped for a link shows as a change.
PasswordStore::stamp_t PasswordStore::stamp_now() const
{
    stamp_t t;
    struct stat st {};
    if (::lstat(m_path.toLocal8Bit().constData(), &st) != 0)
        return t;
    t.exists = true;
    t.dev = quint64(st.st_dev);
    t.ino = quint64(st.st_ino);
    t.size = qint64(st.st_size);
    t.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time also moves when only the mode changes or the modification time is set back.
    t.ctime_ns = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return t;
}

bool PasswordStore::write()
{
    const std::string p = m_path.toStdString();
    zul::make_dirs(QFileInfo(m_path).path().toStdString());
    const int rc = zul::write_file_atomic(p, to_text(m_users), 0600);
    if (rc != 0)
        qWarning().noquote() << "Passwords file" << m_path << "cannot be written:" << strerror(rc);
    // Taken even after a failed write, so that check() does not mistake the store's own doing for
    // a change from outside.
    m_stamp = stamp_now();
    return rc == 0;
}

void PasswordStore::refuse(const QString &why, bool exists)
{
    // No default comes back for a file that exists: kept for inspection, every user locked.
    m_users = {password_hash_t(), password_hash_t()};
    // Stays false on both early returns below; only a locked file that was really written makes
    // the store usable again.
    m_usable = false;
    std::string kept;
    // With exists false nothing is moved, and ENOENT takes the same way out as a failed move.
    const int rc = exists ? zul::keep_aside(m_path.toStdString(), &kept) : ENOENT;
    if (rc != 0) {
        qWarning().noquote() << "Passwords file" << m_path << "does not read (" + why +
                                    ") and cannot be kept aside: advanced logins are refused";
        m_stamp = stamp_now();
        return;
    }
    if (!write()) {
        // Put back, so that the next start does not take the missing file for a first start.
        ::rename(kept.c_str(), m_path.toLocal8Bit().constData());
        m_stamp = stamp_now();
        qWarning().noquote() << "Passwords file" << m_path << "does not read (" + why +
                                    "): advanced logins are refused";
        return;
    }
    m_usable = true;
    qWarning().noquote() << "Passwords file" << m_path << "does not read (" + why + "), kept as"
                         << QString::fromStdString(kept)
                         << "; advanced logins are locked until zul_gui_passwd sets new passwords";
}

void PasswordStore::load()
{
    // Assumed good first; the branches that cannot use the file clear it again.
    m_usable = true;
    std::string text;
    const int rc = TAV_CFG::read_file_text(m_path.toStdString(), &text);
    if (rc == TAV_CFG::CFG_NO_FILE) {
        // A first start: the shipped defaults, salted for this unit.
        m_users = {shipped(LEVEL_ADMIN), shipped(LEVEL_DEBUG)};
        if (write())
            qInfo().noquote() << "Passwords file" << m_path << "created with the shipped defaults";
        return;
    }
    QString why;
    bool ok = false;
    users_t users;
    if (rc == TAV_CFG::CFG_NOT_REGULAR)
        why = QStringLiteral("not a regular file");
    else if (rc == TAV_CFG::CFG_TOO_LARGE || (rc == 0 && qint64(text.size()) > max_file_bytes))
        why = QStringLiteral("larger than %1 bytes").arg(max_file_bytes);
    else if (rc != 0)
        why = QString::fromLocal8Bit(rc > 0 ? std::strerror(rc) : "cannot be read");
    else
        ok = parse_text(QByteArray::fromStdString(text), &users, &why);
    if (!ok) {
        // One that cannot be opened (EACCES ...) is not damaged: left alone, logins refused.
        if (rc > 0) {
            // A positive rc is an errno value. A parse failure leaves rc at 0 and goes on to
            // refuse() instead.
            m_users = {password_hash_t(), password_hash_t()};
            m_usable = false;
            m_stamp = stamp_now();
            qWarning().noquote() << "Passwords file" << m_path << "cannot be read (" + why +
                                        "): advanced logins are refused";
            return;
        }
        refuse(why, true);
        return;
    }
    m_users = users;
    // Only the interface may read the hashes; the mode is set on the file that was checked.
    const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // Only group and other bits count: 0644 & 077 = 044 leads to 0600, while 0600 & 077 = 0 leaves
    // the file alone.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        ::fchmod(fd, 0600);
        qInfo().noquote() << "Passwords file" << m_path << "was open to others, now mode 0600";
    }
    if (fd >= 0)
        ::close(fd);
    // Must follow fchmod(), which changes the change time; an earlier stamp would make the next
    // check() load again for nothing.
    m_stamp = stamp_now();
}

bool PasswordStore::locked(level_t level) const
{
    // LEVEL_DEFAULT is ruled out before index_of() could map it to the debug record.
    return !m_usable || level == LEVEL_DEFAULT || m_users[size_t(index_of(level))].locked();
}

check_t PasswordStore::check(const QString &user, const QString &password, level_t *level)
{
    *level = LEVEL_DEFAULT;
    const level_t want = level_of(user);
    if (want == LEVEL_DEFAULT)
        return CHECK_UNKNOWN_USER;
    // Comes before the locked test and before the record is looked up, since load() may lock the
    // user or replace the records.
    if (!(stamp_now() == m_stamp))
        load();
    if (locked(want))
        return CHECK_LOCKED;
    const password_hash_t &h = m_users[size_t(index_of(want))];
    if (!equal_in_constant_time(derive(password, h.salt, h.iterations), h.hash))
        return CHECK_BAD_PASSWORD;
    *level = want;
    return CHECK_OK;
}

bool PasswordStore::set_password(const QString &user, const QString &password)
{
    // An unusable store must not write: that would replace a file that could neither be read nor
    // kept aside.
    const level_t l = level_of(user);
    // One the on-screen keyboard cannot type would lock the user out.
    if (l == LEVEL_DEFAULT || !m_usable || password.isEmpty() || !typeable(password))
        return false;
    password_hash_t h;
    h.iterations = new_iterations;
    h.salt.resize(salt_bytes);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(h.salt.data()), salt_bytes / 4);
    h.hash = derive(password, h.salt, h.iterations);
    // Kept so that a failed write puts memory back and the old password goes on working.
    const password_hash_t old = m_users[size_t(index_of(l))];
    m_users[size_t(index_of(l))] = h;
    if (!write()) {
        m_users[size_t(index_of(l))] = old;
        return false;
    }
    return true;
}

}  // namespace gui_login
