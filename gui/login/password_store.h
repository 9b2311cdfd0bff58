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

// What a check answers.
enum check_t { CHECK_OK = 0, CHECK_BAD_PASSWORD = 1, CHECK_UNKNOWN_USER = 2 };

// One user's stored secret.
struct password_hash_t {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;  // PBKDF2-HMAC-SHA256, hash_bytes long
};

class PasswordStore {
public:
    static constexpr int hash_bytes = 32;
    static constexpr int salt_bytes = 16;
    // Iterations for a newly set password: a login costs some tenths of a second on the board.
    static constexpr int new_iterations = 20000;
    static constexpr int min_iterations = 1000, max_iterations = 10000000;
    static constexpr qint64 max_file_bytes = 64 * 1024;

    // The file path (already under ZUL_ROOT); nothing is read until load().
    explicit PasswordStore(const QString &path);

    // Reads the file. A missing file is created with the built-in defaults; one that
    // does not read is moved aside to "<path>.bad" (logged) and replaced by the
    // defaults; when it cannot be moved aside, every check is refused until a load succeeds.
    void load();
    // CHECK_OK when password is the user's; *level then holds the user's level.
    check_t check(const QString &user, const QString &password, level_t *level) const;
    // Gives the user a new password under a fresh random salt and writes the file;
    // refuses an empty one and one the on-screen keyboard cannot type.
    bool set_password(const QString &user, const QString &password);
    // False while the file is unreadable and could not be moved aside.
    bool usable() const { return m_usable; }
    const QString &path() const { return m_path; }

    // The level of a user name; LEVEL_DEFAULT for a name that is no advanced user.
    static level_t level_of(const QString &user);
    // PBKDF2-HMAC-SHA256 of the UTF-8 password.
    static QByteArray derive(const QString &password, const QByteArray &salt, int iterations);
    // Equal bytes, in a time that does not depend on where they differ.
    static bool equal_in_constant_time(const QByteArray &a, const QByteArray &b);
    // The built-in default of a user (its hash only).
    static password_hash_t builtin(level_t level);

    using users_t = std::array<password_hash_t, 2>;  // admin, debug
    // The file's text to records; false (and why) for anything but two complete entries.
    static bool parse_text(const QByteArray &text, users_t *users, QString *why);
    // The records as the file holds them.
    static std::string to_text(const users_t &users);

private:
    bool write();

    QString m_path;
    users_t m_users;
    bool m_usable = false;
};

}  // namespace gui_login
