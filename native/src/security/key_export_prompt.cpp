/*
 * Prepares the native warning that asks whether the AI key may be written into a workspace file,
 * with its wording taken from a table compiled into the program. Data runs one way: the
 * environment gives a locale name, promptLanguage reduces it to a table tag, and keyExportDialog
 * looks that tag up. The functions share only the constant table.
 */
#include "security/key_export_prompt.hpp"

#include <array>
#include <cstdlib>

namespace qb::security {
namespace {

struct PromptText {
  std::string_view language;
  std::string_view text;
};

// English must stay first, because keyExportDialog falls back to index 0. Each tag must be spelled
// exactly as promptLanguage returns it, so Chinese is "zh-CN" with a hyphen.
constexpr std::array<PromptText, 12> kTexts = {{
    {"en", "Save your AI key inside this workspace file? Anyone who knows the file's password can read the key."},
    {"ru", "Сохранить ваш ключ ИИ в этом файле рабочей области? Любой, кто знает пароль файла, сможет прочитать ключ."},
    {"zh-CN", "要将您的 AI 密钥保存在此工作区文件中吗？任何知道文件密码的人都能读取该密钥。"},
    {"es", "¿Guardar su clave de IA dentro de este archivo del espacio de trabajo? Cualquiera que conozca la contraseña del archivo podrá leer la clave."},
    {"de", "Ihren KI-Schlüssel in dieser Arbeitsbereichsdatei speichern? Jeder, der das Passwort der Datei kennt, kann den Schlüssel lesen."},
    {"pl", "Zapisać twój klucz AI w tym pliku obszaru roboczego? Każdy, kto zna hasło pliku, może odczytać klucz."},
    {"uk", "Зберегти ваш ключ ШІ в цьому файлі робочої області? Будь-хто, хто знає пароль файлу, зможе прочитати ключ."},
    {"ro", "Salvați cheia dvs. AI în acest fișier al spațiului de lucru? Oricine cunoaște parola fișierului poate citi cheia."},
    {"lt", "Įrašyti jūsų DI raktą į šį darbo srities failą? Kiekvienas, žinantis failo slaptažodį, galės perskaityti raktą."},
    {"nb", "Lagre KI-nøkkelen din i denne arbeidsområdefilen? Alle som kjenner passordet til filen, kan lese nøkkelen."},
    {"nl", "Uw AI-sleutel in dit werkruimtebestand opslaan? Iedereen die het wachtwoord van het bestand kent, kan de sleutel lezen."},
    {"fr", "Enregistrer votre clé d’IA dans ce fichier d’espace de travail ? Toute personne connaissant le mot de passe du fichier pourra lire la clé."},
}};

}  // namespace

// The returned view points at static text, not into the argument, so it outlives the locale
// string. "de_DE.UTF-8" is cut to "de_DE", then to "de"; "zh_TW" also gives "zh-CN"; "C" and an
// empty name fall through to "en".
std::string_view promptLanguage(std::string_view locale) {
  const auto cut = locale.find_first_of(".@");
  const std::string_view name = locale.substr(0, cut);
  const std::string_view base = name.substr(0, name.find('_'));
  if (base == "zh") return "zh-CN";
  // Norwegian: Bokmål answers for "no" and "nn" as well.
  if (base == "no" || base == "nn" || base == "nb") return "nb";
  for (const auto& entry : kTexts)
    if (entry.language == base) return entry.language;
  return "en";
}

std::string systemMessageLocale() {
  // The first variable that is set and not empty wins, even if its language has no entry in the
  // table; an empty one counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

platform::MessageDialog keyExportDialog(std::string_view language) {
  platform::MessageDialog dialog;
  dialog.kind = platform::MessageDialog::Kind::Warning;
  dialog.buttons = platform::MessageDialog::Buttons::OkCancel;
  dialog.title = "Quillabrandt";
  dialog.text = std::string(kTexts[0].text);
  // The match is exact, so an unknown tag keeps the English text set above and the dialog is never
  // left without its question.
  for (const auto& entry : kTexts)
    if (entry.language == language) dialog.text = std::string(entry.text);
  return dialog;
}

}  // namespace qb::security
