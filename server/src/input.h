// Reading request bodies: JSON with a depth limit and typed field access.
// Every failure is an ApiError carrying the status and the sentence shown to the user.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quelvo {

using nlohmann::json;

struct ApiError {
  int status;
  std::string message;
};

namespace msg {
inline const char *const badJson = "Некоректний JSON";
inline const char *const badRequest = "Некоректний запит";
inline const char *const serverError = "Помилка сервера";
inline const char *const notConfigured = "Сервер ще не налаштований: немає ні SYNC_TOKEN, ні GOOGLE_CLIENT_ID";
inline const char *const badKey = "Невірний ключ";
inline const char *const noProfile = "Цей пристрій підключено без профілю";
inline const char *const profileNotFound = "Профіль не знайдено";
inline const char *const noAccess =
    "Цей акаунт Google не має доступу до цього сервера. Попросіть адміністратора додати вашу адресу";
inline const char *const tooManyFailures = "Забагато невдалих спроб. Зачекайте кілька хвилин";
inline const char *const tooManySignIns = "Забагато незавершених входів. Зачекайте кілька хвилин";
inline const char *const signInCodeFailed = "Не вдалося створити код входу. Спробуйте ще раз";
inline const char *const signInCodeInvalid = "Код входу недійсний або застарів. Створіть новий у застосунку";
inline const char *const signInExpired = "Запит на вхід застарів. Почніть знову";
inline const char *const codeInvalid = "Код недійсний або застарів";
inline const char *const noDevice = "Не вказано пристрій";
inline const char *const prefsTooLarge = "Налаштування профілю завеликі";
inline const char *const confirmNeeded = "Потрібне підтвердження";
inline const char *const fileNotFound = "Файл не знайдено";
inline const char *const badFile = "Некоректний файл";
inline const char *const badFileType = "Такий тип файлу не підтримується";
inline const char *const profileLimit = "Перевищено ліміт обсягу профілю";
inline const char *const serverLimit =
    "Перевищено ліміт обсягу на сервері. Нові зміни не зберігаються: видаліть непотрібне або зверніться до "
    "адміністратора";
inline const char *const diskFull =
    "На сервері закінчилося місце. Нові зміни й файли лишаються на цьому пристрої та надішлються, коли місце "
    "з’явиться";
inline const char *const noSpaceImages = "Закінчилося місце для картинок";
inline const char *const noSpaceAttachments = "Закінчилося місце для прикріплених файлів";
inline const char *const noSpaceAudio = "Закінчилося місце для аудіозаписів";
inline const char *const noSpaceFiles = "Закінчилося місце для файлів";
inline const char *const tooManyDevices = "Забагато підключень: відкличте зайві";
inline const char *const noNote = "Не вказано нотатку";
inline const char *const noVersion = "Не вказано версію";
inline const char *const versionNotFound = "Версію не знайдено";
inline const char *const noProfileGiven = "Не вказано профіль";
inline const char *const adminOnly = "Це дія адміністратора";
inline const char *const mainAdmin = "Головного адміністратора змінити не можна";
inline const char *const lastAdmin = "Останнього адміністратора прибрати не можна";
inline const char *const badEmail = "Вкажіть правильну адресу пошти";
inline const char *const noEmail = "Не вказано адресу";
inline const char *const linkInvalid = "Посилання недійсне";
inline const char *const linkOff = "Посилання недійсне або вимкнене";
inline const char *const linkExpired = "Термін дії посилання минув";
inline const char *const onlyImages = "Підтримуються лише зображення";
inline const char *const noSpaceNotes = "Закінчилося місце для нотаток";
}  // namespace msg

constexpr int kMaxJsonDepth = 64;

// Parses a request body; an empty body reads as {}. The body must be an object.
// With `surrogates`, escaped lone UTF-16 surrogates (which JavaScript writes
// for broken text) do not fail the whole body: each becomes U+FFFF, and
// *surrogates tells whether any did, so that the records holding one can be
// refused one by one.
json parseBody(const std::string &body, bool *surrogates = nullptr);
// What a lone surrogate escape is replaced with: U+FFFF, a noncharacter.
inline const char *const kLoneSurrogateMark = "\\uFFFF";
std::string markLoneSurrogates(const std::string &text, bool &found);
// Whether a value (keys included) holds U+FFFF.
bool holdsLoneSurrogate(const json &v);
// Nesting depth of a JSON text, counted without parsing it.
int jsonDepth(const std::string &text);

std::optional<std::string> optString(const json &o, const char *key, size_t maxLen = 1 << 20);
std::optional<int64_t> optInt(const json &o, const char *key);  // any finite number, rounded
std::optional<bool> optBool(const json &o, const char *key);
const json *optArray(const json &o, const char *key);
const json *optObject(const json &o, const char *key);
// A number value as int64, or nothing when it is not a finite number in range.
std::optional<int64_t> asInt(const json &v);
// Cuts a UTF-8 text to at most `maxBytes` bytes without splitting a character.
std::string cutUtf8(const std::string &s, size_t maxBytes);

}  // namespace quelvo
