// The advanced users' password file: defaults, checks, new passwords, refused files,
// and that no clear text reaches the file or the log.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "built_program.h"
#include "password_store.h"

using namespace gui_login;
using users_t = PasswordStore::users_t;

namespace {

// Messages of all tests pile up here; cleanupTestCase() searches them, and refused_file() looks
// only at those added since its own start.
QStringList captured;
QtMessageHandler previous = nullptr;

// Stores the message and passes it on to the handler that was installed before, so the test output
// still shows it.
void capture(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    captured << msg;
    if (previous)
        previous(type, ctx, msg);
}

int mode_of(const QString &path)
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return -1;
    // Drops the file type and keeps the permission bits: 0100600 & 07777 = 0600. stat() follows
    // links, so for a link this is the mode of its target.
    return int(st.st_mode & 07777);
}

// A file that cannot be opened reads as empty, so a test that compares two reads should also check
// that one of them has content.
QByteArray read(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The directory must exist already. The content is on its way to the file once f is destroyed at
// the end, so callers may load a store right after.
void write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Both shipped defaults and the new password most tests set. A test that uses another password has
// to search for it itself, as the_tool_sets_a_password() does.
const char *const clear_texts[] = {"quorbital", "mintgrove", "n3w-Secret?"};

}  // namespace

// One temporary directory serves all tests; init() empties it before every test and every data
// row, so none sees the file of another.
class TstPasswordStore : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path;

    void no_clear_text_in(const QByteArray &content)
    {
        for (const char *c : clear_texts)
            QVERIFY2(!content.contains(c), c);
    }

private slots:
    // Installed before the first test, so that no message of a store escapes the search at the
    // end.
    void initTestCase() { previous = qInstallMessageHandler(capture); }
    void cleanupTestCase()
    {
        // Put back first, so that nothing is added to captured while the loop walks over it.
        qInstallMessageHandler(previous);
        // Every message of every test above, whatever path it took.
        for (const QString &line : captured)
            for (const char *c : clear_texts)
                QVERIFY2(!line.contains(QLatin1String(c)), qPrintable(line));
        // Without a single message the loop above would prove nothing.
        QVERIFY(!captured.isEmpty());
    }
    void init()
    {
        // The same path below the root as PASSWORDS_FILE, so the tool finds it when ZUL_ROOT is
        // this directory. Its parent does not exist yet: the store has to make it, and a test that
        // writes the file by hand calls mkpath() first.
        path = dir.path() + "/data/cfg/zul_gui_passwords.json";
        // This removes the temporary directory itself too, hence the mkpath() after it.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void login_table_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // The enums travel as int, which needs no registration with the Qt type system.
        QTest::addColumn<int>("check");
        QTest::addColumn<int>("level");
        QTest::newRow("admin right") << "admin" << "quorbital" << int(CHECK_OK) << int(LEVEL_ADMIN);
        QTest::newRow("admin wrong") << "admin" << "quorbitaL" << int(CHECK_BAD_PASSWORD) << int(LEVEL_DEFAULT);
        // Each user is checked against his own record only, so the other user's valid password
        // does not help.
        QTest::newRow("admin with the debug password") << "admin" << "mintgrove" << int(CHECK_BAD_PASSWORD)
                                                       << int(LEVEL_DEFAULT);
        QTest::newRow("admin empty") << "admin" << "" << int(CHECK_BAD_PASSWORD) << int(LEVEL_DEFAULT);
        QTest::newRow("debug right") << "debug" << "mintgrove" << int(CHECK_OK) << int(LEVEL_DEBUG);
        // The trailing space makes it another password: nothing is trimmed before hashing.
        QTest::newRow("debug wrong") << "debug" << "mintgrove " << int(CHECK_BAD_PASSWORD) << int(LEVEL_DEFAULT);
        // The password is right for admin, but the name is judged first and no hash is computed.
        QTest::newRow("unknown user") << "root" << "quorbital" << int(CHECK_UNKNOWN_USER) << int(LEVEL_DEFAULT);
        QTest::newRow("name is case sensitive") << "Admin" << "quorbital" << int(CHECK_UNKNOWN_USER)
                                                << int(LEVEL_DEFAULT);
        QTest::newRow("empty user") << "" << "" << int(CHECK_UNKNOWN_USER) << int(LEVEL_DEFAULT);
    }
    void login_table()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, check);
        QFETCH(int, level);
        PasswordStore s(path);
        // init() left no file, so each row logs in against freshly written defaults.
        s.load();
        // A value that no failing row expects, which shows that check() resets the level on
        // failure.
        level_t got = LEVEL_DEBUG;
        QCOMPARE(int(s.check(user, password, &got)), check);
        QCOMPARE(int(got), level);
    }

    void missing_file_is_created_with_the_defaults()
    {
        PasswordStore s(path);
        s.load();
        QVERIFY(QFile::exists(path));
        QCOMPARE(mode_of(path), 0600);
        const QByteArray content = read(path);
        no_clear_text_in(content);
        QVERIFY(content.contains("\"admin\""));
        QVERIFY(content.contains("\"debug\""));
        QVERIFY(content.contains("pbkdf2-sha256"));
        // The file written is the one read back: a second store accepts the defaults from it.
        PasswordStore again(path);
        again.load();
        // Loading a good file must not write new salts into it; the bytes stay the same.
        QCOMPARE(read(path), content);
        level_t l;
        QCOMPARE(again.check("debug", "mintgrove", &l), CHECK_OK);
        QCOMPARE(again.check("admin", "quorbital", &l), CHECK_OK);
    }

    void the_defaults_are_what_the_hashes_say()
    {
        // The shipped records really are PBKDF2 of the defaults (not clear text in disguise),
        // each under a salt of its own.
        for (auto [level, clear] : {std::pair{LEVEL_ADMIN, "quorbital"}, std::pair{LEVEL_DEBUG, "mintgrove"}}) {
            // A record made without a store or a file, so this tests the derivation alone.
            const password_hash_t h = PasswordStore::shipped(level);
            QCOMPARE(h.hash.size(), PasswordStore::hash_bytes);
            QCOMPARE(h.salt.size(), PasswordStore::salt_bytes);
            QCOMPARE(h.iterations, PasswordStore::new_iterations);
            // Deriving again from the clear text and the record's own salt and count must give the
            // stored hash, the same way check() does it.
            QCOMPARE(PasswordStore::derive(clear, h.salt, h.iterations), h.hash);
            // A second call draws 16 new random bytes, so an equal salt is practically impossible.
            QVERIFY(PasswordStore::shipped(level).salt != h.salt);
        }
    }

    // Two units never share a salt, so one unit's file tells nothing about another's.
    void each_unit_salts_the_shipped_entries_itself()
    {
        PasswordStore(path).load();
        const QByteArray first = read(path);
        // Without the file the next load() is a first start again, as on a second unit.
        QVERIFY(QFile::remove(path));
        PasswordStore(path).load();
        const QByteArray second = read(path);
        // An empty first read would make the comparison after it pass for the wrong reason.
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        users_t a, b;
        QString why;
        QVERIFY(PasswordStore::parse_text(first, &a, &why));
        QVERIFY(PasswordStore::parse_text(second, &b, &why));
        for (size_t i = 0; i < 2; ++i) {
            QVERIFY(a[i].salt != b[i].salt);
            // The passwords are the same in both files, so the hashes differ through the salts
            // alone.
            QVERIFY(a[i].hash != b[i].hash);
        }
        // The two users of one file have different salts as well.
        QVERIFY(a[0].salt != a[1].salt);
    }

    void constant_time_compare()
    {
        QVERIFY(PasswordStore::equal_in_constant_time("abcd", "abcd"));
        // A difference in the last byte, then one in the first, then one in length: the first two
        // go through the whole loop, the third is turned away before it.
        QVERIFY(!PasswordStore::equal_in_constant_time("abcd", "abce"));
        QVERIFY(!PasswordStore::equal_in_constant_time("abcd", "xbcd"));
        QVERIFY(!PasswordStore::equal_in_constant_time("abcd", "abc"));
        // The loop does not run at all, diff stays 0 and the two count as equal.
        QVERIFY(PasswordStore::equal_in_constant_time("", ""));
    }

    void a_new_password_replaces_the_old()
    {
        PasswordStore s(path);
        s.load();
        // Digits, letters, a hyphen and a question mark: all of them pass typeable().
        QVERIFY(s.set_password("admin", "n3w-Secret?"));
        QCOMPARE(mode_of(path), 0600);
        no_clear_text_in(read(path));
        // A second store has nothing but the file to go by, so the checks below prove what was
        // written, not what s holds in memory.
        PasswordStore again(path);
        again.load();
        level_t l;
        QCOMPARE(again.check("admin", "n3w-Secret?", &l), CHECK_OK);
        QCOMPARE(l, LEVEL_ADMIN);
        QCOMPARE(again.check("admin", "quorbital", &l), CHECK_BAD_PASSWORD);
        QCOMPARE(again.check("debug", "mintgrove", &l), CHECK_OK);  // the other user keeps his
        // A fresh salt each time: the same password twice gives different records.
        const QByteArray first = read(path);
        QVERIFY(again.set_password("admin", "n3w-Secret?"));
        QVERIFY(read(path) != first);
        // Three refusals for three reasons: an unknown name, an empty password and a character
        // typeable() rejects.
        QVERIFY(!again.set_password("root", "x"));
        QVERIFY(!again.set_password("admin", ""));
        QVERIFY(!again.set_password("admin", "tab\there"));  // no key for it on the screen
        // The refused attempts left the record in place.
        QCOMPARE(again.check("admin", "n3w-Secret?", &l), CHECK_OK);
    }

    void the_tool_sets_a_password_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        // For a run that fails this is still the shipped default, which shows that nothing was
        // changed.
        QTest::addColumn<QString>("works");  // the admin password afterwards
        // The expected password has no line end, so the tool must not take the newline as part of
        // it.
        QTest::newRow("new") << QStringList{"admin"} << QByteArray("new pass 42\n") << 0 << "new pass 42";
        // The two bytes are the UTF-8 form of one accented letter. It is outside the ranges of
        // typeable(), and so is the exclamation mark.
        QTest::newRow("not typeable") << QStringList{"admin"} << QByteArray("caf\xc3\xa9!\n") << 1 << "quorbital";
        QTest::newRow("empty") << QStringList{"admin"} << QByteArray("\n") << 1 << "quorbital";
        QTest::newRow("no input") << QStringList{"admin"} << QByteArray() << 1 << "quorbital";
        // Status 2 stands for a wrong or missing user, 1 for a password that is refused or absent.
        QTest::newRow("unknown user") << QStringList{"root"} << QByteArray("new pass 42\n") << 2 << "quorbital";
        QTest::newRow("no user") << QStringList{} << QByteArray() << 2 << "quorbital";
    }
    void the_tool_sets_a_password()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, works);
        const zul_test::program_result p =
            zul_test::run_built_program(QStringLiteral(ZUL_GUI_PASSWD), args, input, {{"ZUL_ROOT", dir.path()}});
        QVERIFY(p.started);
        QVERIFY2(!p.timed_out, "the tool did not end");
        QVERIFY(p.exited);
        QCOMPARE(p.exit_code, status);
        const QByteArray said = p.out + p.err;
        // The new password must not be echoed on either output. It is not among clear_texts, so it
        // is searched for here and in the file below.
        QVERIFY(!said.contains("new pass"));
        if (status == 0)
            QVERIFY(said.contains("Password of admin changed"));
        PasswordStore s(path);
        // Works whether or not the tool got as far as creating the file: if it is missing, this
        // load() writes the defaults the failing rows expect.
        s.load();
        level_t l;
        QCOMPARE(s.check("admin", works, &l), CHECK_OK);
        QCOMPARE(s.check("debug", "mintgrove", &l), CHECK_OK);
        no_clear_text_in(read(path));
        QVERIFY(!read(path).contains("new pass"));
    }

    // The one way out of a locked file: the tool sets a password, the other user stays locked.
    void the_tool_unlocks_a_damaged_file()
    {
        QDir().mkpath(QFileInfo(path).path());
        // Cut off in the middle, so it does not parse as JSON.
        write(path, "{\"admin\": ");
        const zul_test::program_result p = zul_test::run_built_program(
                QStringLiteral(ZUL_GUI_PASSWD), {"debug"}, "fresh one\n", {{"ZUL_ROOT", dir.path()}});
        QVERIFY(p.started);
        QVERIFY2(!p.timed_out, "the tool did not end");
        QVERIFY(p.exited);
        QCOMPARE(p.exit_code, 0);
        // The tool's own load() moved the damaged file here, byte for byte, before the new
        // password was written.
        QCOMPARE(read(path + ".bad"), QByteArray("{\"admin\": "));
        PasswordStore s(path);
        s.load();
        level_t l;
        QCOMPARE(s.check("debug", "fresh one", &l), CHECK_OK);
        // Locked, not open to the default: the file that replaced the damaged one holds no
        // password for admin.
        QCOMPARE(s.check("admin", "quorbital", &l), CHECK_LOCKED);
    }

    void open_file_is_closed_to_others()
    {
        PasswordStore(path).load();
        // Opens the file to others by hand. The next load() finds 0644 & 077 = 044 and sets the
        // mode back.
        QVERIFY(::chmod(path.toLocal8Bit().constData(), 0644) == 0);
        PasswordStore s(path);
        s.load();
        QCOMPARE(mode_of(path), 0600);
    }

    void refused_file_data()
    {
        QTest::addColumn<QByteArray>("content");
        // An entry that parse_text() accepts, so that in rows built with with_admin the admin
        // entry alone causes the refusal.
        const QByteArray good_debug =
            R"("debug": {"kdf": "pbkdf2-sha256", "iterations": 20000, "salt": "dSRl2xU2q5sTrjWiZ1uaWQ==", "hash": "NF/EZDlhODkprb6ECUtokmPcytL6At3uGs6MRWsGjQo="})";
        auto with_admin = [&](const QByteArray &admin) { return "{\"admin\": " + admin + ", " + good_debug + "}"; };
        QTest::newRow("not json") << QByteArray("{\"admin\": ");
        // Valid JSON, but not an object.
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("admin missing") << "{" + good_debug + "}";
        // There is no kdf, so the entry is refused rather than read as a password.
        QTest::newRow("clear text instead of a hash") << with_admin(R"({"password": "quorbital"})");
        QTest::newRow("other kdf")
            << with_admin(R"({"kdf": "md5", "iterations": 20000, "salt": "m42CykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM="})");
        // The digits are right but the type is not: a text is no integer.
        QTest::newRow("iterations a text")
            << with_admin(R"({"kdf": "pbkdf2-sha256", "iterations": "20000", "salt": "m42CykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM="})");
        QTest::newRow("too few iterations")
            << with_admin(R"({"kdf": "pbkdf2-sha256", "iterations": 1, "salt": "m42CykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM="})");
        // One below min_iterations, the edge of the allowed range; an entry may not be weaker than
        // the shipped ones.
        QTest::newRow("fewer iterations than shipped")
            << with_admin(R"({"kdf": "pbkdf2-sha256", "iterations": 19999, "salt": "m42CykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM="})");
        // Each check would block the screen for seconds.
        QTest::newRow("2,000,000 iterations")
            << with_admin(R"({"kdf": "pbkdf2-sha256", "iterations": 2000000, "salt": "m42CykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM="})");
        // 200,000 bytes, well over the 65,536 of max_file_bytes, so load() turns it away by size
        // before the text is parsed.
        QTest::newRow("nested deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
        // Five keys where a locked entry may have one.
        QTest::newRow("locked with a hash beside it")
            << with_admin(R"({"locked": true, "kdf": "pbkdf2-sha256", "iterations": 20000, "salt": "m42CykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM="})");
        // The asterisk is no base64 character. A lenient decoder would skip it and accept the
        // entry.
        QTest::newRow("bad base64")
            << with_admin(R"({"kdf": "pbkdf2-sha256", "iterations": 20000, "salt": "m42C*ykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEIfFdVV/dtrwfQ5oS6zyQZ2SbasqlNGEqPPkM="})");
        // Eight base64 characters give 6 bytes, not the 32 of hash_bytes.
        QTest::newRow("short hash")
            << with_admin(R"({"kdf": "pbkdf2-sha256", "iterations": 20000, "salt": "m42CykBf+juzsFSPMlw4Ug==", "hash": "zqIAUVEI"})");
    }
    void refused_file()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(QFileInfo(path).path());
        write(path, content);
        // Earlier rows have left similar messages, so the search starts from here.
        const int before = captured.size();
        PasswordStore s(path);
        s.load();
        // Kept aside as it was, logged, and no default comes back: every user is locked.
        QCOMPARE(read(path + ".bad"), content);
        bool said = false;
        // One single message has to hold all three: the refusal, the name of the copy and the tool
        // that helps.
        for (int i = before; i < captured.size(); ++i)
            said = said || (captured[i].contains("does not read") && captured[i].contains(".bad") &&
                            captured[i].contains("zul_gui_passwd"));
        QVERIFY(said);
        QCOMPARE(mode_of(path), 0600);
        // Starts at a real level, so the LEVEL_DEFAULT below must come from check().
        level_t l = LEVEL_DEBUG;
        QCOMPARE(s.check("admin", "quorbital", &l), CHECK_LOCKED);
        QCOMPARE(l, LEVEL_DEFAULT);
        QCOMPARE(s.check("debug", "mintgrove", &l), CHECK_LOCKED);
        // Still locked at the next start: the locked file is not a missing one.
        PasswordStore again(path);
        again.load();
        QCOMPARE(again.check("debug", "mintgrove", &l), CHECK_LOCKED);
        QCOMPARE(read(path + ".bad"), content);
        // The locked file reads well, so the second start has nothing to keep aside and makes no
        // further copy.
        QVERIFY(!QFile::exists(path + ".bad.1"));
        // A new password unlocks that user only.
        QVERIFY(again.set_password("admin", "n3w-Secret?"));
        QCOMPARE(again.check("admin", "n3w-Secret?", &l), CHECK_OK);
        // set_password() wrote both records back, and the one for debug was still the locked one.
        QCOMPARE(again.check("debug", "mintgrove", &l), CHECK_LOCKED);
        no_clear_text_in(read(path));
    }

    // What is no password file is refused without blocking (a FIFO), following (a link) or
    // reading it whole (a huge file); it is kept aside like a damaged one.
    void what_is_no_file_is_refused_without_a_hang_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("symbolic link to a good file") << "link";
        QTest::newRow("symbolic link to a device") << "device";
        QTest::newRow("50 MB") << "big";
    }
    void what_is_no_file_is_refused_without_a_hang()
    {
        QFETCH(QString, kind);
        QDir().mkpath(QFileInfo(path).path());
        const QString good = dir.path() + "/good.json";
        // A complete file with the shipped defaults: if the link to it were followed, the admin
        // login below would succeed instead of being locked.
        PasswordStore(good).load();
        const int good_mode = 0644;
        // Left open to others on purpose. Were the link followed, load() would set 0600 on the
        // target and the last check would show it.
        QVERIFY(::chmod(good.toLocal8Bit().constData(), good_mode) == 0);
        const QByteArray p = path.toLocal8Bit();
        if (kind == "fifo") {
            QVERIFY(::mkfifo(p.constData(), 0600) == 0);
        } else if (kind == "link") {
            QVERIFY(::symlink(good.toLocal8Bit().constData(), p.constData()) == 0);
        } else if (kind == "device") {
            // This device never reaches an end, so reading it to the end would never return.
            QVERIFY(::symlink("/dev/zero", p.constData()) == 0);
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // resize() sets the length without writing any data, so the row stays quick; the size
            // is far above max_file_bytes.
            QVERIFY(f.resize(50LL * 1000 * 1000));
        }
        PasswordStore s(path);
        s.load();
        level_t l;
        QCOMPARE(s.check("admin", "quorbital", &l), CHECK_LOCKED);
        // exists() follows a link and reports on its target, so the link itself is asked about as
        // well.
        QVERIFY(QFile::exists(path + ".bad") || QFileInfo(path + ".bad").isSymLink());
        // A link's target is neither read nor changed.
        QCOMPARE(mode_of(good), good_mode);
    }

    // A password set while the interface runs counts at the next login.
    void a_password_set_meanwhile_is_read_before_the_check()
    {
        // Two stores on one path play the running interface and the tool; they share nothing but
        // the file.
        PasswordStore running(path);
        running.load();
        level_t l;
        QCOMPARE(running.check("admin", "quorbital", &l), CHECK_OK);
        PasswordStore tool(path);
        tool.load();
        QVERIFY(tool.set_password("admin", "n3w-Secret?"));
        // The tool's write changed the stamp, so this check() loads the new record before it
        // compares.
        QCOMPARE(running.check("admin", "n3w-Secret?", &l), CHECK_OK);
        QCOMPARE(l, LEVEL_ADMIN);
        QCOMPARE(running.check("admin", "quorbital", &l), CHECK_BAD_PASSWORD);
        // Damaged meanwhile: locked at the next check, not the old passwords and not the defaults.
        write(path, "{");
        // The damage is found inside check(): the stamp differs, load() refuses the file, and the
        // locked records are in place before the password is looked at.
        QCOMPARE(running.check("admin", "n3w-Secret?", &l), CHECK_LOCKED);
        QCOMPARE(read(path + ".bad"), QByteArray("{"));
    }

    void unkeepable_bad_file_refuses_every_login()
    {
        // Every name a copy could take is in the way.
        QDir().mkpath(path + ".bad/keep");
        // Directories with something in them, which a file cannot be renamed over. Together with
        // the one above they block .bad and .bad.1 to .bad.4.
        for (int i = 1; i < 5; ++i)
            QDir().mkpath(path + ".bad." + QString::number(i) + "/keep");
        write(path, "garbage");
        PasswordStore s(path);
        s.load();
        // Nothing could be moved, so refuse() returned before writing and left the store unusable.
        QVERIFY(!s.usable());
        QCOMPARE(read(path), QByteArray("garbage"));  // not written over
        level_t l = LEVEL_DEBUG;
        QCOMPARE(s.check("admin", "quorbital", &l), CHECK_LOCKED);
        QCOMPARE(l, LEVEL_DEFAULT);
        // The name is judged before the state of the file, so an unknown user gets the same answer
        // as with a good one.
        QCOMPARE(s.check("someone", "x", &l), CHECK_UNKNOWN_USER);
        // Refused because the store is unusable; otherwise it would write over the only copy of
        // the damaged file.
        QVERIFY(!s.set_password("admin", "n3w-Secret?"));
        QCOMPARE(read(path), QByteArray("garbage"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output that a Q_OBJECT class in a .cpp file requires.
QTEST_GUILESS_MAIN(TstPasswordStore)
#include "tst_password_store.moc"
