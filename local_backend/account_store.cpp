/*
 * Keeps accounts, sign-in sessions and emailed codes in one SQLite database, with libsodium doing
 * the hashing and the random values. The constructor makes the folder, the file and the tables,
 * and the other methods run prepared statements over the connection it opened. That connection is
 * shared, so database work after construction happens with the mutex held, while password hashing
 * stays outside it because it is slow by design. Methods ending in Locked expect their caller to
 * hold the mutex already. A session is one row: createSession writes it, refresh replaces its
 * hashes, userForBearer reads it and thereby confirms the last renewal, and the revoke methods
 * delete it. Codes move from issueCode to checkCode through one row per address and purpose.
 */
#include "local_backend/account_store.h"

#include <sodium.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace tramelo::local_backend
{
namespace
{
// Owns one prepared statement for one run: bind, then step, then read the columns of the current
// row. There is no reset, so a second execution needs a new object. SQLite failures while
// preparing or stepping become std::runtime_error.
class StoreStatement
{
public:
    StoreStatement(sqlite3* db, const char* sql)
    {
        // The -1 makes SQLite read the SQL up to its terminating null. On failure it leaves the
        // statement null, so nothing needs finalizing when this throws.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db));
    }
    ~StoreStatement() { sqlite3_finalize(statement); }
    // A copy would finalize the same statement twice.
    StoreStatement(const StoreStatement&) = delete;
    StoreStatement& operator=(const StoreStatement&) = delete;

    StoreStatement& bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy at once. Callers rely on that when they
        // bind temporaries such as the result of storedTokenHash.
        sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    StoreStatement& bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(statement, index, value);
        return *this;
    }

    // True while a row is available.
    bool step()
    {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW)
            return true;
        // Anything but a row or a normal end counts as an error, including a violated constraint,
        // so a write that did not happen cannot pass for a finished one.
        if (result != SQLITE_DONE)
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(sqlite3_db_handle(statement)));
        return false;
    }

    // SQL NULL reads as an empty string, so callers cannot tell the two apart; integer() likewise
    // gives 0 for NULL. The pointer from SQLite holds only until the statement moves on, which is
    // why a copy is returned.
    std::string text(int column) const
    {
        const auto* value = sqlite3_column_text(statement, column);
        return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement, column); }

private:
    sqlite3_stmt* statement = nullptr;
};

// One statement whose parameters are all texts, in order.
void runStoreUpdate(sqlite3* db, const char* sql, std::initializer_list<std::string> texts)
{
    StoreStatement statement(db, sql);
    // SQLite numbers its parameters from 1, while the columns read by text() and integer() start
    // at 0.
    int index = 1;
    for (const auto& text : texts)
        statement.bind(index++, text);
    statement.step();
}

// Runs SQL text that takes no parameters and may hold several statements, which a StoreStatement
// cannot do: preparing compiles just the first one.
void runStoreSql(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
    {
        // The message is copied before sqlite3_free releases it, since the exception needs it
        // afterwards.
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("database: " + message);
    }
}

// Random bytes as URL-safe base64 without padding: 32 bytes give 43 characters, 12 bytes give 16.
// The alphabet includes "_" and "-", so code that splits on "_" must not count on the secret being
// free of it.
std::string randomStoreSecret(std::size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string text(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length counts a terminating null, which is cut off here: 44 becomes 43 for 32
    // bytes.
    text.resize(text.find('\0'));
    return text;
}

// Random bytes as lowercase hex, two characters each, for ids that must not contain "_". The one
// extra character in the buffer holds the null that sodium_bin2hex writes, and pop_back removes
// it.
std::string randomStoreHex(std::size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string text(bytes * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), raw.data(), raw.size());
    text.pop_back();
    return text;
}

// Tokens and codes are stored as BLAKE2b hashes: a copy of the
// database gives nobody a usable token.
std::string storedTokenHash(const std::string& token)
{
    unsigned char hash[32];
    crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    char hex[sizeof(hash) * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), hash, sizeof(hash));
    return hex;
}

// Compares in a time that does not depend on where the texts differ. The sizes are checked first
// because sodium_memcmp reads the same number of bytes from both.
bool sameStoredHash(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// readStoreUser reads these by position, so a change of order or number must be made there too,
// and in userForBearer, which spells out the same list with a table prefix.
const char* const userColumns = "id, email, display_name, given_name, family_name, birthdate, locale, email_verified, created_at, profile";

// A profile's user name as every lookup compares it: in any case (names are
// stored trimmed). The unique index is on the same expression.
const char* const storedUsername = "lower(json_extract(profile, '$.username'))";

// The user columns in userColumns' order, from column first on.
AccountUser readStoreUser(const StoreStatement& row, int first = 0)
{
    // first skips columns selected ahead of the user's: userForBearer passes 2 because the session
    // id and the expiry come before them. A NULL or empty profile becomes "{}", so callers get a
    // JSON object to parse.
    AccountUser user;
    user.id = row.text(first);
    user.email = row.text(first + 1);
    user.displayName = row.text(first + 2);
    user.givenName = row.text(first + 3);
    user.familyName = row.text(first + 4);
    user.birthdate = row.text(first + 5);
    user.locale = row.text(first + 6);
    user.emailVerified = row.integer(first + 7) != 0;
    user.createdAt = row.integer(first + 8);
    user.profile = row.text(first + 9);
    if (user.profile.empty())
        user.profile = "{}";
    return user;
}
} // namespace

AccountStore::AccountStore(const std::filesystem::path& dataDir, AccountStoreSettings settingsToUse)
    : settings(std::move(settingsToUse))
{
    // Must come before any hashing or random value below. A repeated start returns 1, which is
    // fine; only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    // The folder holds the accounts: owner-only from the moment it exists,
    // never made with the default mode and narrowed afterwards.
    // "data/" names the folder "data": its parents are those of "data".
    const auto folder = dataDir.has_filename() ? dataDir : dataDir.parent_path();
    // Only the parents are made here, with the default mode; the folder itself is left to mkdir,
    // which can set its mode in the same step.
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path());
    // An existing directory is accepted. If the name is taken by something else, mkdir reports
    // EEXIST, and the error is turned into ENOTDIR to say what is really in the way.
    if (::mkdir(folder.c_str(), 0700) != 0)
        if (const int error = errno; error != EEXIST || ! std::filesystem::is_directory(dataDir))
            throw std::filesystem::filesystem_error("cannot make the data folder", dataDir,
                                                    std::error_code(error == EEXIST ? ENOTDIR : error, std::generic_category()));
    // mkdir leaves the mode of an existing folder as it was, and the umask may have taken bits
    // from a new one. Either way the folder ends at exactly rwx for the owner.
    if ((std::filesystem::status(dataDir).permissions() & std::filesystem::perms::all) != std::filesystem::perms::owner_all)
        std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const auto file = dataDir / "accounts.sqlite3";
    // The database is created owner-only before SQLite opens it (its journal
    // files take the database's mode); a umask change would reach every thread.
    if (const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0)
        ::close(fd);
    ::chmod(file.c_str(), 0600);
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
    {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed to
        // free its memory.
        sqlite3_close(db);
        throw std::runtime_error("database could not be opened: " + file.string());
    }
    // Foreign keys are a setting of the connection, not of the file, so they are switched on at
    // each start; without them deleting a user would leave the sessions behind. The codes table
    // refers to an address rather than a user, so no cascade reaches it. Its primary key allows
    // one live code per address and purpose.
    runStoreSql(db, "PRAGMA foreign_keys = ON;"
                    "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT UNIQUE NOT NULL,"
                    " password_hash TEXT NOT NULL, display_name TEXT, given_name TEXT, family_name TEXT, birthdate TEXT,"
                    " locale TEXT, email_verified INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, profile TEXT);"
                    "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY,"
                    " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                    " refresh_hash TEXT NOT NULL, access_hash TEXT NOT NULL, id_hash TEXT NOT NULL,"
                    " access_expires INTEGER NOT NULL, refresh_expires INTEGER NOT NULL);"
                    "CREATE INDEX IF NOT EXISTS sessions_access ON sessions(access_hash);"
                    "CREATE INDEX IF NOT EXISTS sessions_id ON sessions(id_hash);"
                    "CREATE TABLE IF NOT EXISTS codes (email TEXT NOT NULL, purpose TEXT NOT NULL, code_hash TEXT NOT NULL,"
                    " expires_at INTEGER NOT NULL, tries_left INTEGER NOT NULL, PRIMARY KEY (email, purpose));");
    // Databases of earlier versions lack the end of the tries' lifetime and
    // the tokens a renewal replaced.
    const auto addMissingColumn = [this](const char* table, const char* column, const std::string& definition) {
        StoreStatement columns(db, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?");
        columns.bind(1, table).bind(2, column);
        if (columns.step() && columns.integer(0) == 0)
            runStoreSql(db, ("ALTER TABLE " + std::string(table) + " ADD COLUMN " + column + " " + definition + ";").c_str());
    };
    addMissingColumn("sessions", "previous_refresh_hash", "TEXT");
    addMissingColumn("sessions", "previous_access_hash", "TEXT");
    // The default of 0 lies in the past, so the tries of an older row count as ended and the next
    // code issued for it starts with a full number.
    addMissingColumn("codes", "tries_until", "INTEGER NOT NULL DEFAULT 0");
    // One account per user name. A database from before this rule may hold
    // two accounts of one name: it opens without the index, and saveProfile
    // still refuses every new clash.
    try
    {
        // A profile without a user name yields NULL, and a unique index allows any number of
        // NULLs, so such accounts do not clash. SQLite's built-in lower() folds ASCII letters
        // only: "ANN" equals "ann", but "É" and "é" stay different.
        runStoreSql(db, (std::string("CREATE UNIQUE INDEX IF NOT EXISTS users_username ON users(") + storedUsername + ");").c_str());
    }
    catch (const std::runtime_error&)
    {
    }
    // Hashed at the same cost as a real password, so that checkPasswordOfNoAccount has equal work
    // to do. The random secret is not kept.
    noAccountPasswordHash = hashPassword(randomStoreSecret(16));
}

AccountStore::~AccountStore()
{
    sqlite3_close(db);
}

// Seconds since the Unix epoch, or whatever clock the settings supply. Expiry times in the tables
// and those handed to clients use this one source, so they can be compared directly.
std::int64_t AccountStore::now() const
{
    if (settings.now)
        return settings.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Gives a self-describing Argon2id string that carries its own salt and cost. Changing the cost
// settings therefore affects new hashes only, and stored ones still verify.
std::string AccountStore::hashPassword(const std::string& password) const
{
    char hash[crypto_pwhash_STRBYTES];
    auto ops = settings.cheapPasswordHashing ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    auto mem = settings.cheapPasswordHashing ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // An explicit cost overrides the choice made by cheapPasswordHashing. The pair holds
    // operations first, then memory.
    if (settings.passwordHashCost.has_value())
        std::tie(ops, mem) = *settings.passwordHashCost;
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return hash;
}

// Compares the address exactly as stored, including case, so callers have to pass it in the form
// in which it was saved.
std::optional<AccountUser> AccountStore::findUserByEmail(const std::string& email)
{
    const std::lock_guard lock(mutex);
    StoreStatement query(db, (std::string("SELECT ") + userColumns + " FROM users WHERE email = ?").c_str());
    query.bind(1, email);
    if (! query.step())
        return std::nullopt;
    return readStoreUser(query);
}

std::optional<AccountUser> AccountStore::findUserByLogin(const std::string& emailOrUsername)
{
    // The address wins: if the text is one account's email and another's user name, the first
    // account is returned. This call takes and releases the mutex itself, so it has to come before
    // the lock below.
    if (auto byEmail = findUserByEmail(emailOrUsername))
        return byEmail;
    const std::lock_guard lock(mutex);
    StoreStatement query(db, (std::string("SELECT ") + userColumns + " FROM users WHERE " + storedUsername + " = lower(?)").c_str());
    query.bind(1, emailOrUsername);
    if (! query.step())
        return std::nullopt;
    return readStoreUser(query);
}

std::optional<AccountUser> AccountStore::findUserById(const std::string& id)
{
    const std::lock_guard lock(mutex);
    return userByIdLocked(id);
}

// For callers that already hold the mutex, such as changeProfile, which must read and write under
// the same lock.
std::optional<AccountUser> AccountStore::userByIdLocked(const std::string& id)
{
    StoreStatement query(db, (std::string("SELECT ") + userColumns + " FROM users WHERE id = ?").c_str());
    query.bind(1, id);
    if (! query.step())
        return std::nullopt;
    return readStoreUser(query);
}

// Tells how things stand at this moment only; the name can be taken before the caller acts on the
// answer. writeProfileLocked repeats the check under the lock that covers its write.
bool AccountStore::isUsernameTaken(const std::string& username)
{
    const std::lock_guard lock(mutex);
    StoreStatement query(db, (std::string("SELECT COUNT(*) FROM users WHERE ") + storedUsername + " = lower(?)").c_str());
    query.bind(1, username);
    return query.step() && query.integer(0) > 0;
}

std::optional<AccountUser> AccountStore::createUser(AccountUser user, const std::string& password)
{
    const auto hash = hashPassword(password); // slow: outside the lock
    user.createdAt = now();
    const std::lock_guard lock(mutex);
    // An id set by the caller is overwritten. Twelve random bytes make a 20-character id, prefix
    // included.
    user.id = "usr_" + randomStoreSecret(12);
    StoreStatement insert(db, "INSERT INTO users (id, email, password_hash, display_name, given_name, family_name, birthdate,"
                              " locale, email_verified, created_at, profile) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                              " ON CONFLICT(email) DO NOTHING");
    insert.bind(1, user.id).bind(2, user.email).bind(3, hash).bind(4, user.displayName).bind(5, user.givenName);
    insert.bind(6, user.familyName).bind(7, user.birthdate).bind(8, user.locale);
    insert.bind(9, std::int64_t(user.emailVerified ? 1 : 0)).bind(10, user.createdAt).bind(11, user.profile);
    insert.step();
    // ON CONFLICT covers the email alone: a taken address inserts nothing, changes no row and
    // gives nullopt. The count belongs to the connection's last write, so it has to be read before
    // the mutex is released.
    if (sqlite3_changes(db) == 0)
        return std::nullopt;
    return user;
}

bool AccountStore::passwordMatches(const std::string& userId, const std::string& password)
{
    std::string hash;
    {
        // The lock covers only the reading of the hash. Verifying takes as long as hashing did,
        // and would hold up every other request if done inside this block.
        const std::lock_guard lock(mutex);
        StoreStatement query(db, "SELECT password_hash FROM users WHERE id = ?");
        query.bind(1, userId);
        if (! query.step())
            return false;
        hash = query.text(0);
    }
    return verify(hash, password);
}

// Spends the time of a real check when a login names no account, so the response time does not
// show which accounts exist. The result is dropped on purpose.
void AccountStore::checkPasswordOfNoAccount(const std::string& password)
{
    [[maybe_unused]] const bool matches = verify(noAccountPasswordHash, password);
}

bool AccountStore::verify(const std::string& hash, const std::string& password)
{
    // A plain counter that orders no other data, so relaxed is enough; it has to be atomic because
    // verify runs without the mutex.
    passwordVerifications.fetch_add(1, std::memory_order_relaxed);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Replaces the hash and nothing else: existing sessions stay signed in unless revokeSessionsOf is
// called as well. An unknown id changes no row and raises no error.
void AccountStore::setPassword(const std::string& userId, const std::string& password)
{
    const auto hash = hashPassword(password);
    const std::lock_guard lock(mutex);
    runStoreUpdate(db, "UPDATE users SET password_hash = ? WHERE id = ?", { hash, userId });
}

void AccountStore::setEmailVerified(const std::string& userId)
{
    const std::lock_guard lock(mutex);
    runStoreUpdate(db, "UPDATE users SET email_verified = 1 WHERE id = ?", { userId });
}

bool AccountStore::saveProfile(const AccountUser& user)
{
    const std::lock_guard lock(mutex);
    return writeProfileLocked(user);
}

// Reads, edits and writes in one locked step, so two changes at once cannot overwrite each other.
// The callback runs with the mutex held and should therefore be quick and call no method of this
// store that locks it.
ProfileChangeResult AccountStore::changeProfile(const std::string& userId, const std::function<bool(AccountUser&)>& change)
{
    const std::lock_guard lock(mutex);
    ProfileChangeResult result;
    auto found = userByIdLocked(userId);
    if (! found.has_value())
        return result;
    // A copy taken before the edit. If the change is refused or the name is taken, the caller gets
    // the profile as it is stored, not the rejected version.
    result.user = *found;
    if (! change(*found))
    {
        result.outcome = ProfileChange::refused;
        return result;
    }
    if (! writeProfileLocked(*found))
    {
        result.outcome = ProfileChange::usernameTaken;
        return result;
    }
    result.outcome = ProfileChange::saved;
    result.user = std::move(*found);
    return result;
}

// Needs the mutex held, so that no other write comes between the check and the update. Address,
// verified flag and creation time are not written, even if the caller altered them in user.
bool AccountStore::writeProfileLocked(const AccountUser& user)
{
    // Leaving out the account's own row lets it keep its name or change only the case, as from
    // "ann" to "Ann". A profile without a user name compares as NULL, matches nothing and passes.
    StoreStatement clash(db, (std::string("SELECT COUNT(*) FROM users WHERE id <> ? AND ") + storedUsername
                              + " = lower(json_extract(?, '$.username'))").c_str());
    clash.bind(1, user.id).bind(2, user.profile);
    if (clash.step() && clash.integer(0) > 0)
        return false;
    runStoreUpdate(db, "UPDATE users SET display_name = ?, given_name = ?, family_name = ?, birthdate = ?, locale = ?, profile = ?"
                       " WHERE id = ?",
                   { user.displayName, user.givenName, user.familyName, user.birthdate, user.locale, user.profile, user.id });
    return true;
}

void AccountStore::deleteUser(const std::string& userId)
{
    const std::lock_guard lock(mutex);
    // Codes are kept by address: the account's go with it, so none stays to
    // open an account made later with the same address.
    runStoreUpdate(db, "DELETE FROM codes WHERE email = (SELECT email FROM users WHERE id = ?)", { userId });
    // Has to follow the deletion of the codes, whose subquery finds the address through this row.
    // The sessions go with it through the foreign key's cascade.
    runStoreUpdate(db, "DELETE FROM users WHERE id = ?", { userId });
}

// Replaces any earlier code for the same address and purpose, but carries over its remaining tries
// while their lifetime runs. With 5 tries and 600 seconds, a code issued at 1000 may be tried
// until 1600; after three wrong guesses a new code at 1300 expires at 1900 yet has 2 tries left. A
// code requested at 1600 or later starts with 5 again.
std::string AccountStore::issueCode(const std::string& email, const std::string& purpose)
{
    char code[8];
    // Padded to six digits, so 42 becomes "000042"; the text is hashed as it stands, and a code
    // without its leading zeros would not match.
    std::snprintf(code, sizeof(code), "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
    const std::lock_guard lock(mutex);
    const auto at = now();
    auto triesLeft = std::int64_t(settings.codeTries);
    auto triesUntil = at + settings.codeSeconds;
    StoreStatement earlier(db, "SELECT tries_left, tries_until FROM codes WHERE email = ? AND purpose = ?");
    earlier.bind(1, email).bind(2, purpose);
    if (earlier.step() && earlier.integer(1) > at)
    {
        triesLeft = earlier.integer(0);
        triesUntil = earlier.integer(1);
    }
    StoreStatement upsert(db, "INSERT OR REPLACE INTO codes (email, purpose, code_hash, expires_at, tries_left, tries_until)"
                              " VALUES (?, ?, ?, ?, ?, ?)");
    // Purpose and address are part of the hash, so a code fits only the pair it was issued for.
    // checkCode must build exactly the same text.
    upsert.bind(1, email).bind(2, purpose).bind(3, storedTokenHash(purpose + ":" + email + ":" + code));
    upsert.bind(4, at + settings.codeSeconds).bind(5, triesLeft).bind(6, triesUntil);
    upsert.step();
    return code;
}

CodeCheckResult AccountStore::checkCode(const std::string& email, const std::string& purpose, const std::string& code)
{
    const auto at = now();
    // Held from the read to the last write, so guesses arriving together are checked one after
    // another and each wrong one costs a try.
    const std::lock_guard lock(mutex);
    StoreStatement query(db, "SELECT code_hash, expires_at, tries_left, tries_until FROM codes WHERE email = ? AND purpose = ?");
    query.bind(1, email).bind(2, purpose);
    if (! query.step())
        return { CodeCheck::missingOrExpired };
    const auto stored = query.text(0);
    const auto expiresAt = query.integer(1);
    const auto triesLeft = query.integer(2);
    const auto triesUntil = query.integer(3);
    // The spent tries stay recorded until their lifetime ends, so that a
    // re-request cannot bring them back.
    if (triesLeft <= 0 && triesUntil > at)
        return { CodeCheck::triesUsedUp, triesUntil - at };
    // Used-up tries that get this far have outlived their lifetime, so the row can go. An expired
    // code's tries have ended as well while codeSeconds stays the same, because their lifetime
    // starts no later than the code's; deleting it gives nobody tries back.
    if (expiresAt <= at || triesLeft <= 0)
    {
        runStoreUpdate(db, "DELETE FROM codes WHERE email = ? AND purpose = ?", { email, purpose });
        return { CodeCheck::missingOrExpired };
    }
    if (sameStoredHash(stored, storedTokenHash(purpose + ":" + email + ":" + code)))
    {
        // An accepted code works once.
        runStoreUpdate(db, "DELETE FROM codes WHERE email = ? AND purpose = ?", { email, purpose });
        return { CodeCheck::accepted };
    }
    // The last wrong guess still answers wrong; the one after it finds no tries left and gets
    // triesUsedUp with the seconds to wait.
    runStoreUpdate(db, "UPDATE codes SET tries_left = tries_left - 1 WHERE email = ? AND purpose = ?", { email, purpose });
    return { CodeCheck::wrong };
}

// Makes the tokens without storing them. The caller has to write their hashes to the session row,
// since the plain texts exist only in the returned value. expiresAt is that of the access token.
IssuedSession AccountStore::issueTokens(const std::string& sessionId)
{
    IssuedSession issued;
    issued.accessToken = "at_" + randomStoreSecret(32);
    issued.idToken = "it_" + randomStoreSecret(32);
    issued.refreshToken = "rt_" + sessionId + "_" + randomStoreSecret(32);
    issued.expiresAt = now() + settings.accessTokenSeconds;
    return issued;
}

IssuedSession AccountStore::createSession(const std::string& userId)
{
    const std::lock_guard lock(mutex);
    const auto sessionId = randomStoreHex(12); // no "_": it is a part of the refresh token
    auto issued = issueTokens(sessionId);
    StoreStatement insert(db, "INSERT INTO sessions (id, user_id, refresh_hash, access_hash, id_hash, access_expires, refresh_expires)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, sessionId).bind(2, userId).bind(3, storedTokenHash(issued.refreshToken));
    insert.bind(4, storedTokenHash(issued.accessToken)).bind(5, storedTokenHash(issued.idToken));
    // The end of the whole session. refresh does not move it, so renewing the tokens does not
    // extend a session beyond this time.
    insert.bind(6, issued.expiresAt).bind(7, now() + settings.refreshTokenSeconds);
    insert.step();
    return issued;
}

// Accepts the access token or the id token; both end at access_expires. Returns the user and the
// session id. It also writes: using a token of the latest renewal ends the grace of the refresh
// token before it.
std::optional<std::pair<AccountUser, std::string>> AccountStore::userForBearer(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    const std::lock_guard lock(mutex);
    const auto hash = storedTokenHash(token);
    StoreStatement query(db, (std::string("SELECT s.id, s.access_expires, ") + "u.id, u.email, u.display_name, u.given_name,"
                              " u.family_name, u.birthdate, u.locale, u.email_verified, u.created_at, u.profile"
                              " FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.access_hash = ? OR s.id_hash = ?").c_str());
    query.bind(1, hash).bind(2, hash);
    if (! query.step() || query.integer(1) <= now())
        return std::nullopt;
    // Columns 0 and 1 are the session's id and expiry, so the user starts at 2.
    auto found = std::make_pair(readStoreUser(query, 2), query.text(0));
    // The client holds the tokens of the last renewal: the refresh token it
    // presented there is used up.
    runStoreUpdate(db,
                   "UPDATE sessions SET previous_refresh_hash = NULL, previous_access_hash = NULL"
                   " WHERE id = ? AND previous_refresh_hash IS NOT NULL",
                   { found.second });
    return found;
}

// Finds the session to end for a token that userForBearer accepts or, failing that, for the access
// token replaced by a renewal the client has not yet confirmed. This lets a client that missed the
// reply still sign out.
std::optional<std::string> AccountStore::sessionToSignOut(const std::string& token)
{
    if (auto found = userForBearer(token))
        return std::move(found->second);
    if (token.empty())
        return std::nullopt;
    const std::lock_guard lock(mutex);
    StoreStatement query(db, "SELECT id FROM sessions WHERE previous_access_hash = ? AND previous_refresh_hash IS NOT NULL");
    query.bind(1, storedTokenHash(token));
    if (! query.step())
        return std::nullopt;
    return query.text(0);
}

std::optional<std::pair<AccountUser, IssuedSession>> AccountStore::refresh(const std::string& refreshToken)
{
    // "rt_<session>_<secret>": the session id finds the row, the whole token's hash proves it.
    if (refreshToken.rfind("rt_", 0) != 0)
        return std::nullopt;
    // The session id is hex, so the first "_" after the prefix ends it, even if the secret holds
    // more of them. In "rt_ab12_x_y" the separator is at 7 and the id is the 4 characters "ab12".
    const auto separator = refreshToken.find('_', 3);
    if (separator == std::string::npos)
        return std::nullopt;
    const auto sessionId = refreshToken.substr(3, separator - 3);
    std::string userId;
    {
        const std::lock_guard lock(mutex);
        StoreStatement query(db, "SELECT user_id, refresh_hash, refresh_expires, previous_refresh_hash, access_hash, previous_access_hash"
                                 " FROM sessions WHERE id = ?");
        query.bind(1, sessionId);
        if (! query.step() || query.integer(2) <= now())
            return std::nullopt;
        const auto presented = storedTokenHash(refreshToken);
        const auto previous = query.text(3);
        const bool current = sameStoredHash(query.text(1), presented);
        if (! current && (previous.empty() || ! sameStoredHash(previous, presented)))
            return std::nullopt;
        userId = query.text(0);
        // Rotation. The presented token stays good until the client uses a
        // token of this renewal: a reply cut off on its way back must not end
        // the session, and a repeat with the same token is such a client.
        // The access token issued with the presented one is what such a
        // client still holds; only its sign-out accepts it (sessionToSignOut).
        const auto presentedAccess = current ? query.text(4) : query.text(5);
        // Say the row holds R1 and A1. Renewing with R1 stores R2 and A2 and keeps R1 and A1 as
        // previous. If that reply is lost and R1 comes again, R3 and A3 replace R2 and A2, while
        // R1 and A1 stay previous. Once A3 is used, userForBearer clears them and R1 is refused;
        // renewing with R3 instead makes R3 and A3 the previous pair.
        auto issued = issueTokens(sessionId);
        StoreStatement update(db, "UPDATE sessions SET refresh_hash = ?, access_hash = ?, id_hash = ?, access_expires = ?,"
                                  " previous_refresh_hash = ?, previous_access_hash = ? WHERE id = ?");
        update.bind(1, storedTokenHash(issued.refreshToken)).bind(2, storedTokenHash(issued.accessToken));
        update.bind(3, storedTokenHash(issued.idToken)).bind(4, issued.expiresAt).bind(5, presented);
        update.bind(6, presentedAccess).bind(7, sessionId);
        update.step();
        StoreStatement user(db, (std::string("SELECT ") + userColumns + " FROM users WHERE id = ?").c_str());
        user.bind(1, userId);
        if (! user.step())
            return std::nullopt;
        return std::make_pair(readStoreUser(user), std::move(issued));
    }
}

// Ends the session's access, id and refresh tokens together, since each is looked up through this
// row. An unknown id is no error.
void AccountStore::revokeSession(const std::string& sessionId)
{
    const std::lock_guard lock(mutex);
    runStoreUpdate(db, "DELETE FROM sessions WHERE id = ?", { sessionId });
}

void AccountStore::revokeSessionsOf(const std::string& userId)
{
    const std::lock_guard lock(mutex);
    runStoreUpdate(db, "DELETE FROM sessions WHERE user_id = ?", { userId });
}

} // namespace tramelo::local_backend
