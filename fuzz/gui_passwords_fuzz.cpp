// The touch interface's password file: two entries of salted hashes. What is accepted
// writes back and reads back the same records, so a rewrite never loses a password.
#include <QByteArray>
#include <QString>

#include "fuzz_check.h"
#include "password_store.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using gui_login::PasswordStore;
  PasswordStore::users_t users;
  QString why;
  if (!PasswordStore::parse_text(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &users, &why)) {
    FUZZ_CHECK(!why.isEmpty());  // a refusal always says why in the log
    return 0;
  }
  for (const auto& u : users) {
    FUZZ_CHECK(u.hash.size() == PasswordStore::hash_bytes);
    FUZZ_CHECK(u.iterations >= PasswordStore::min_iterations && u.iterations <= PasswordStore::max_iterations);
  }
  const std::string text = PasswordStore::to_text(users);
  PasswordStore::users_t again;
  FUZZ_CHECK(PasswordStore::parse_text(QByteArray::fromStdString(text), &again, &why));
  for (size_t i = 0; i < users.size(); ++i) {
    FUZZ_CHECK(again[i].iterations == users[i].iterations);
    FUZZ_CHECK(again[i].salt == users[i].salt);
    FUZZ_CHECK(again[i].hash == users[i].hash);
  }
  return 0;
}
