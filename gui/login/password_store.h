#pragma once
// The passwords of the two advanced users of the touch interface: salted PBKDF2
// hashes in a file of mode 0600 ("zul_gui_passwords.json"). The clear text is
// only ever held while it is checked or set; it is never stored, shown or logged.
#include <QByteArray>
#include <QString>

#include <array>
#include <string>

namespace gui_login {

// The board path of the file, before ZUL_ROOT is applied.
inline constexpr const char *PASSWORDS_FILE = "/data/cfg/zul_gui_passwords.json";

// The characters the on-screen keyboard can type: a password needs no others.
bool typeable(const QString &password);

// Login levels of the running interface (LoginState of the screens).
enum level_t { LEVEL_DEFAULT = 0, LEVEL_ADMIN = 1, LEVEL_DEBUG = 2 };

// What a check answers. CHECK_LOCKED: the file was damaged (or cannot be used) and the
// user has no password until zul_gui_passwd sets one.
enum check_t { CHECK_OK = 0, CHECK_BAD_PASSWORD = 1, CHECK_UNKNOWN_USER = 2, CHECK_LOCKED = 3 };

// One user's stored secret; iterations 0 is a locked entry (no password at all).
struct password_hash_t {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;  // PBKDF2-HMAC-SHA256, hash_bytes long
    bool locked() const { return iterations == 0; }
};

class PasswordStore {
public:
    static constexpr int hash_bytes = 32;
    static constexpr int salt_bytes = 16;
    // Iterations of the shipped entries and of a newly set password. A file may ask for more,
    // up to twice as many (a check stays near a tenth of a second on the board), never fewer.
    static constexpr int new_iterations = 20000;
    static constexpr int min_iterations = new_iterations, max_iterations = 2 * new_iterations;
    static constexpr qint64 max_file_bytes = 64 * 1024;

    // The file path (already under ZUL_ROOT); nothing is read until load().
    explicit PasswordStore(const QString &path);

    // Reads the file, under the rules of every file the interface reads (a regular file,
    // no symbolic link, never blocking). Only a missing file is created, with the shipped
    // defaults under salts of this unit's own. One that exists but does not read is kept
    // aside ("<path>.bad", never over an earlier copy) and replaced by a file in which
    // every user is locked: no default comes back, logins are refused until a password is
    // set. When it cannot be kept aside it stays as it is and every check is refused.
    void load();
    // CHECK_OK when password is the user's; *level then holds the user's level. The file
    // is read again first when it changed since (a password set by zul_gui_passwd).
    check_t check(const QString &user, const QString &password, level_t *level);
    // Gives the user a new password under a fresh random salt and writes the file;
    // refuses an empty one and one the on-screen keyboard cannot type. Also unlocks a
    // locked user (the other one stays as it is).
    bool set_password(const QString &user, const QString &password);
    // False while the file is unreadable and could not be kept aside.
    bool usable() const { return m_usable; }
    // True when the user cannot log in at all until a password is set.
    bool locked(level_t level) const;
    const QString &path() const { return m_path; }

    // The level of a user name; LEVEL_DEFAULT for a name that is no advanced user.
    static level_t level_of(const QString &user);
    // PBKDF2-HMAC-SHA256 of the UTF-8 password.
    static QByteArray derive(const QString &password, const QByteArray &salt, int iterations);
    // Equal bytes, in a time that does not depend on where they differ.
    static bool equal_in_constant_time(const QByteArray &a, const QByteArray &b);
    // The shipped default of a user under a fresh random salt.
    static password_hash_t shipped(level_t level);

    using users_t = std::array<password_hash_t, 2>;  // admin, debug
    // The file's text to records; false (and why) for anything but two complete (or
    // locked) entries.
    static bool parse_text(const QByteArray &text, users_t *users, QString *why);
    // The records as the file holds them.
    static std::string to_text(const users_t &users);

private:
    bool write();
    void refuse(const QString &why, bool exists);
    // What the file was when it was last read or written; a change makes check() read it again.
    struct stamp_t {
        bool exists = false;
        quint64 dev = 0, ino = 0;
        qint64 size = 0, mtime_ns = 0, ctime_ns = 0;
        bool operator==(const stamp_t &o) const
        {
            return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns &&
                   ctime_ns == o.ctime_ns;
        }
    };
    stamp_t stamp_now() const;

    QString m_path;
    users_t m_users;
    bool m_usable = false;
    stamp_t m_stamp;
};

}  // namespace gui_login
