#pragma once
// Every message the engine can produce, in one table.
//
// A message is a catalogue entry keyed by its Russian source text; the
// English text is the English catalogue's entry for it. Engine results carry
// a message as its identifier plus parameters, and leave the engine as the
// source text with the parameters filled in, except the messages marked
// "rendered", which callers render at once (in English inside a worker).
// The interface's English catalogue is generated from this table through the
// "messages.catalog" operation.
//
// Keys are part of the file format (plans store reasons as their source text):
// never change a Russian text once released; add a new message instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"

namespace qb::engine {

// One line per message:
//   X(Identifier, "Russian source text", "English text", "placeholders", rendered)
// "placeholders" lists the {pN} that both texts hold, comma-separated ("" for
// none; "p0,p1"). `rendered` marks messages that are rendered at once.
#define QB_ENGINE_MESSAGES(X)                                                                                     \
  /* planning records and limits */                                                                               \
  X(InvalidPlanningLimits, "Некорректная конфигурация ограничений планирования",                                 \
    "Invalid planning limits configuration", "", false)                                                           \
  X(DuplicateSecuringCaseIdentity, "Повторяющийся идентификатор расчёта крепления",                               \
    "Duplicate securing case identity", "", false)                                                                \
  /* project validation */                                                                                        \
  X(InvalidProjectFormat, "Некорректный формат проекта",                                                          \
    "Invalid project format", "", false)                                                                          \
  X(InvalidSecuringData, "Некорректные данные справочного расчёта крепления.",                                    \
    "Invalid securing reference calculation data.", "", false)                                                    \
  X(InvalidUnitIdentifiers, "Некорректные привязки внешних кодов.",                                               \
    "Invalid external code assignments.", "", false)                                                              \
  X(TooManyCargoRows, "В проекте допускается до {p0} позиций груза.",                                             \
    "A project can contain up to {p0} cargo items.", "p0", true)                                                  \
  X(TooManySourceUnits, "В проекте допускается до {p0} исходных грузовых мест с учётом содержимого поддонов.",    \
    "A project can contain up to {p0} source units, including pallet contents.", "p0", true)                      \
  X(InvalidCatalogReference, "Некорректная ссылка груза на версию общего каталога.",                              \
    "Invalid cargo reference to a shared catalog version.", "", false)                                            \
  X(RearSupportBehindFront, "Задняя опора должна находиться позади передней.",                                    \
    "The rear support must be behind the front support.", "", false)                                              \
  X(TractorOnlyForSemitrailer, "Параметры тягача задаются только для полуприцепа.",                               \
    "Tractor parameters apply only to semitrailers.", "", false)                                                  \
  X(InvalidAxleModel, "Некорректная модель осей: проверьте положения, массы и допустимые нагрузки.",              \
    "Invalid axle model: check positions, masses and allowable loads.", "", false)                                \
  X(InvalidPalletContents, "Некорректное содержимое поддона или повторяющееся исходное грузовое место.",          \
    "Invalid pallet contents or a repeated original unit.", "", false)                                            \
  X(InvalidPalletAssembly, "Некорректная сборка поддона: проверьте содержимое, массу, опоры и размеры.",          \
    "Invalid pallet assembly: check its contents, mass, supports and dimensions.", "", false)                     \
  X(InvalidFleetSettings, "Некорректные сохранённые настройки подбора транспорта.",                               \
    "Invalid saved transport search settings.", "", false)                                                        \
  X(UnknownUnitSystem, "Неизвестная система измерений.",                                                          \
    "Unknown measurement system.", "", false)                                                                     \
  X(UnknownDocumentLanguage, "Неизвестный язык документов.",                                                      \
    "Unknown document language.", "", false)                                                                      \
  X(UnknownSecondDocumentLanguage, "Неизвестный второй язык документов.",                                         \
    "Unknown second document language.", "", false)                                                               \
  X(InvalidPlanningNotes, "Сохранённые пожелания: до 20 записей по 500 символов",                                 \
    "Saved preferences: up to 20 entries of 500 characters each", "", false)                                      \
  X(ContainerListMismatch, "Список контейнеров должен соответствовать их количеству",                             \
    "Container list must match their quantity", "", false)                                                        \
  X(InvalidBalanceProfile, "Некорректный профиль баланса контейнера: проверьте пределы, массу тары и центр тяжести тары.", \
    "Invalid container balance profile: check limits, tare mass and tare center of gravity.", "", false)          \
  X(CtuProfileSeaOnly, "Профиль CTU 2014 доступен только для морского контейнера из каталога. Для другого транспорта задайте собственные пределы.", \
    "The CTU 2014 profile is available only for a sea container from the catalog. Use custom limits for other transport.", "", false) \
  X(TareCenterOutsideBody, "Центр тяжести тары должен находиться в пределах размеров транспорта.",                \
    "The tare center of gravity must be inside the transport dimensions.", "", false)                             \
  X(FloorPressureLimitPositive, "Предел давления на пол должен быть положительным",                               \
    "Floor pressure limit must be positive", "", false)                                                           \
  X(VehicleDimensionsPositive, "Размеры и грузоподъёмность транспорта должны быть больше нуля",                   \
    "Vehicle dimensions and payload capacity must be greater than zero", "", false)                               \
  X(TransportQuantityRange, "Количество транспорта: от 1 до 10",                                                  \
    "Transport quantity: 1 to 10", "", false)                                                                     \
  X(GapRange, "Зазор: от 0 до 50 см",                                                                             \
    "Gap: 0 to 50 cm", "", false)                                                                                 \
  X(CargoIdsUnique, "Идентификаторы грузов должны быть уникальными",                                              \
    "Cargo IDs must be unique", "", false)                                                                        \
  X(CargoNameRequired, "Укажите название каждого груза",                                                          \
    "Specify the name of each cargo item", "", false)                                                             \
  X(CargoDimensionsPositive, "{p0}: размеры должны быть больше нуля",                                             \
    "{p0}: dimensions must be greater than zero", "p0", false)                                                    \
  X(CargoUnknownShape, "{p0}: неизвестная форма",                                                                 \
    "{p0}: unknown shape", "p0", false)                                                                           \
  X(CylinderWidthMatchesDiameter, "{p0}: ширина цилиндра должна совпадать с его диаметром",                       \
    "{p0}: cylinder width must match its diameter", "p0", false)                                                  \
  X(CargoQuantityRange, "{p0}: количество от 1 до {p1}",                                                          \
    "{p0}: quantity from 1 to {p1}", "p0,p1", true)                                                               \
  X(CargoWeightNonNegative, "{p0}: вес не может быть отрицательным",                                              \
    "{p0}: weight must be non-negative", "p0", false)                                                             \
  X(CargoPlacementRules, "{p0}: некорректные правила размещения",                                                 \
    "{p0}: invalid placement rules", "p0", false)                                                                 \
  X(CargoColor, "{p0}: некорректный цвет",                                                                        \
    "{p0}: invalid color", "p0", false)                                                                           \
  X(CargoTopLoad, "{p0}: некорректная нагрузка сверху",                                                           \
    "{p0}: invalid top load", "p0", false)                                                                        \
  X(CargoRotationRule, "{p0}: неизвестное правило поворота",                                                      \
    "{p0}: unknown rotation rule", "p0", false)                                                                   \
  X(CargoMassCenter, "{p0}: центр тяжести должен находиться в пределах исходных размеров",                        \
    "{p0}: center of gravity must be within the original dimensions", "p0", false)                                \
  X(CargoBearingArea, "{p0}: площадь опоры задаётся для коробки с сохранением верха и не превышает площадь основания", \
    "{p0}: the support area is set for a box with preserved top and does not exceed the base area", "p0", false)  \
  X(CargoCylinderKind, "{p0}: неизвестный тип цилиндра",                                                          \
    "{p0}: unknown cylinder type", "p0", false)                                                                   \
  X(CargoUnloadOrder, "{p0}: порядок выгрузки от 0 до 99",                                                        \
    "{p0}: unloading order from 0 to 99", "p0", false)                                                            \
  X(TooManyCargoUnits, "Один проект поддерживает до {p0} грузовых мест",                                          \
    "One project supports up to {p0} cargo units", "p0", true)                                                    \
  X(UnknownStrategy, "Неизвестная стратегия",                                                                     \
    "Unknown strategy", "", false)                                                                                \
  X(UnknownDistribution, "Неизвестный способ распределения",                                                      \
    "Unknown distribution method", "", false)                                                                     \
  X(UnknownListPriority, "Неизвестный приоритет списка",                                                          \
    "Unknown list priority", "", false)                                                                           \
  X(InvalidBalanceCenterRule, "Некорректное правило центра тяжести",                                              \
    "Invalid center of gravity rule", "", false)                                                                  \
  X(InvalidFloorPriority, "Некорректный приоритет пола",                                                          \
    "Invalid floor priority", "", false)                                                                          \
  X(ClearancesRange, "Технологические зазоры: от 0 до 50 см",                                                     \
    "Technological gaps: 0 to 50 cm", "", false)                                                                  \
  X(UnknownLoadingMode, "Неизвестный способ загрузки",                                                            \
    "Unknown loading method", "", false)                                                                          \
  X(HandlingLiftRange, "Запас на подъём: от 0 до 100 см",                                                         \
    "Lift clearance: 0 to 100 cm", "", false)                                                                     \
  X(StabilityAccelerationRange, "Расчётное ускорение: больше 0 и до 5 g",                                         \
    "Calculated acceleration: greater than 0 and up to 5 g", "", false)                                           \
  X(WeightDistributionNeedsMass, "Для распределения по весу укажите вес всех грузов и ненулевую общую массу",     \
    "For weight distribution, set the weight of all cargo and a non-zero total mass", "", false)                  \
  X(InvalidFixedPlacements, "Некорректные закреплённые положения",                                                \
    "Invalid secured locations", "", false)                                                                       \
  X(FixedPositionsMismatch, "Закреплённые положения не соответствуют грузу",                                      \
    "Fixed positions do not match cargo", "", false)                                                              \
  X(FixedLayoutViolation, "Закреплённая раскладка нарушает размеры, опору, правила или ограничения по массе",     \
    "Fixed layout violates dimensions, support, rules, or weight limits", "", false)                              \
  /* loading order and plan verifier */                                                                         \
  X(LargeLayoutNeedsNewSupportOrder, "Для крупной раскладки это изменение требует нового порядка опор. Сначала уберите верхние грузовые места, затем разместите их снова.", \
    "This change requires a new support order for the large layout. Remove the upper units first, then place them again.", "", true) \
  X(LoadingSequenceSupportMissing, "Не удалось построить последовательность загрузки: отсутствует опора",          \
    "Failed to build loading sequence: support missing", "", false)                                               \
  X(StraightFeedSequenceNotFound, "Не найдена последовательность прямой подачи через дверь.",                     \
    "Direct delivery sequence through the door not found.", "", false)                                            \
  X(SavedLayoutDamaged, "Повреждена сохранённая раскладка",                                                       \
    "The saved layout is damaged", "", false)                                                                     \
  /* analyses: current plan, container balance */                                                                 \
  X(PlanNotCurrent, "Сначала рассчитайте актуальный план.", \
    "Calculate an up-to-date plan first.", "", false) \
  X(BalanceUnknownVehicle, "Неизвестная транспортная единица для проверки баланса.", \
    "Unknown transport unit for the balance check.", "", false) \
  X(BalanceInvalidInput, "Некорректные входные данные для проверки баланса.", \
    "Invalid input for the balance check.", "", false) \
  X(SavedLayoutNotVerified, "Сохранённая раскладка не прошла проверку.", \
    "The saved layout did not pass validation.", "", false) \
  X(SelectPlacedUnit, "Выберите размещённое грузовое место.", \
    "Select a placed cargo unit.", "", false) \
  X(BalanceNoPlacedCargo, "В этой транспортной единице нет размещённого груза.", \
    "There is no placed cargo in this transport unit.", "", false) \
  X(BalanceUnknownMass, "Центр тяжести не подтверждён: укажите массу каждого размещённого места.", \
    "The center of gravity is unconfirmed: enter the mass of every placed unit.", "", false) \
  X(BalancePartlyPlaced, "Баланс показан только для размещённого груза; часть мест не размещена.", \
    "Balance is shown for placed cargo only; some units are unplaced.", "", false) \
  X(BalanceZeroMass, "При нулевой общей массе центр тяжести груза и доли массы не определены.", \
    "With zero total mass, the cargo center of gravity and mass shares are undefined.", "", false) \
  /* external unit codes */                                                                                       \
  X(EnterExternalCode, "Введите внешний код.",                                                                    \
    "Enter an external code.", "", false)                                                                         \
  X(ExternalCodeTooLong, "Внешний код слишком длинный.",                                                          \
    "The external code is too long.", "", false)                                                                  \
  X(ExternalCodeUnsupportedCharacters, "Внешний код содержит неподдерживаемые символы.",                          \
    "The external code contains unsupported characters.", "", false)                                              \
  X(CompositeGs1NotSupported, "Составные данные GS1 и GS1 Digital Link пока не поддерживаются. Введите отдельный SSCC.", \
    "Composite GS1 data and GS1 Digital Link are not supported yet. Enter a standalone SSCC.", "", false)         \
  X(LoadingQrNotExternalCode, "QR-код с параметрами загрузки нельзя назначить внешним кодом.",                    \
    "A QR code with loading parameters cannot be assigned as an external code.", "", false)                       \
  X(SsccEighteenDigits, "SSCC должен содержать ровно 18 цифр.",                                                   \
    "An SSCC must contain exactly 18 digits.", "", false)                                                         \
  X(SsccCheckDigit, "Неверная контрольная цифра SSCC.",                                                           \
    "Invalid SSCC check digit.", "", false)                                                                       \
  /* packing */                                                                                                    \
  X(PackDoesNotFitDimensions, "Не помещается по габаритам транспорта или дверного проёма",                        \
    "Does not fit vehicle or door dimensions", "", false)                                                         \
  X(PackNoLocationFound, "Не найдено место с учётом опоры, ориентации, зазоров, способа доставки и ограничения по массе.", \
    "No location found considering support, orientation, gaps, delivery method, and weight limit.", "", false)   \
  X(PackGeneralSolverUnitLimit, "Автоматическое планирование более {p0} грузовых мест требует полной раскладки одинаковых коробок. Измените транспорт или ограничения либо постройте план вручную.", \
    "Automatic planning above {p0} units requires a complete layout of identical boxes. Change the vehicle or constraints, or build the plan manually.", "p0", true) \
  /* transport catalogue: body names (names in Latin letters with a prime are the same in every language and are no entries) */ \
  X(CatalogNameEuroTrailer, "Еврофура 13,6 м",                                                                    \
    "Euro trailer 13.6 m", "", false)                                                                             \
  X(CatalogNameVan, "Фургон 3,5 т",                                                                               \
    "Van 3.5 t", "", false)                                                                                       \
  X(CatalogNameCustom, "Свой транспорт",                                                                          \
    "Your transport", "", false)                                                                                  \
  X(CatalogNameReefer20, "20′ рефрижераторный контейнер",                                                         \
    "20′ reefer container", "", false)                                                                            \
  X(CatalogNameReefer40HighCube, "40′ High Cube рефрижератор",                                                    \
    "40′ High Cube reefer", "", false)                                                                            \
  X(CatalogNameReefer45PalletWide, "45′ Pallet Wide рефрижератор",                                                \
    "45′ Pallet Wide reefer", "", false)                                                                          \
  X(CatalogNameMegaTrailer, "Мега-трейлер 13,62 м",                                                               \
    "Mega trailer 13.62 m", "", false)                                                                            \
  X(CatalogNameCurtainsider, "Шторный полуприцеп 13,62 м",                                                        \
    "Curtainsider 13.62 m", "", false)                                                                            \
  X(CatalogNameRigid75, "Грузовик 7,5 т",                                                                         \
    "7.5 t rigid truck", "", false)                                                                               \
  X(CatalogNameRigid12, "Грузовик 12 т",                                                                          \
    "12 t rigid truck", "", false)                                                                                \
  X(CatalogNameRigid18, "Грузовик 18 т · высокий кузов",                                                          \
    "18 t rigid truck · high body", "", false)                                                                    \
  /* transport catalogue: notes */                                                                                \
  X(CatalogNoteBuiltIn, "Типовой профиль. Проверьте размеры, дверной проём и грузоподъёмность фактической транспортной единицы.", \
    "Existing typical profile. Verify dimensions, door opening and payload for the actual transport unit.", "", false) \
  X(CatalogNoteFleet, "Пример из парка перевозчика. Размеры и грузоподъёмность конкретного контейнера могут отличаться.", \
    "Carrier fleet example. The dimensions and payload of a particular container may differ.", "", false)         \
  X(CatalogNoteReefer, "Высота ограничена линией загрузки. Температурный режим и каналы циркуляции воздуха требуют отдельной проверки.", \
    "Height is limited to the load line. Temperature conditions and airflow channels require a separate check.", "", false) \
  X(CatalogNoteTrailer, "Размеры и дверной проём взяты из источника; грузоподъёмность — осторожный предел для планирования. Проверьте её для фактического автопоезда. Проверяется только загрузка через задние двери.", \
    "Dimensions and door opening follow the reference; payload is a conservative planning limit. Verify it for the actual vehicle combination. Only rear loading is checked.", "", false) \
  X(CatalogNoteRigid, "Пример автомобиля. Его класс обозначает полную массу, а не массу груза. Проверьте размеры вашего фактического кузова.", \
    "Example vehicle. Its class denotes gross weight, not cargo weight. Verify the dimensions of your actual body.", "", false) \
  /* seed projects and layout history */                                                                          \
  X(SeedNewProjectName, "Новая загрузка", "New upload", "", false)                                                \
  X(SeedDemoProjectName, "Оборудование для производства", "Production equipment", "", false)                      \
  X(SeedVanPresetMissing, "В каталоге транспорта нет пресета фургона.",                                           \
    "Van preset is missing from the transport catalog.", "", false)                                               \
  X(HistoryStateBeforeChanges, "Состояние до изменений", "State before changes", "", false)                       \
  X(LayoutHistoryCorrupted, "Повреждена история раскладок", "Layout history corrupted", "", false)

enum class MessageId : std::uint16_t {
#define QB_ENGINE_MESSAGE_ID(id, ru, en, params, rendered) id,
  QB_ENGINE_MESSAGES(QB_ENGINE_MESSAGE_ID)
#undef QB_ENGINE_MESSAGE_ID
};

struct MessageDefinition {
  MessageId id;
  std::string_view name;        // the C++ identifier, for diagnostics
  std::string_view key;         // Russian source text: the catalogue key
  std::string_view english;     // English catalogue entry
  std::string_view parameters;  // "p0,p1"
  bool rendered;                // rendered at once rather than passed as key
};

// All messages in table order.
std::span<const MessageDefinition> messageTable() noexcept;
const MessageDefinition& definition(MessageId id) noexcept;
std::optional<MessageId> messageByKey(std::string_view key) noexcept;

// A message as results carry it: params[n] fills {pn}.
struct Message {
  MessageId id;
  std::vector<std::string> params;
  friend bool operator==(const Message&, const Message&) = default;
};

// Replaces every {pN} that has a parameter; other placeholders stay as they
// are (as the interface's translate does).
std::string fillPlaceholders(std::string_view text, std::span<const std::string> params);
// Placeholder names in order of first appearance, without repeats.
std::vector<std::string> placeholdersOf(std::string_view text);

// The source text with its parameters: how messages leave the engine.
std::string renderSource(const Message& message);
// The English rendering (workers carry only English).
std::string renderEnglish(const Message& message);

// {"key": source text, "params": {"p0": ..., ...}} (params omitted when none).
json::Value toJson(const Message& message);

// [{key, en, params: [...], rendered}] sorted by key in UTF-16 order.
json::Value messageCatalog();

// Engine operation "messages.catalog".
std::string messagesCatalogOperation(std::string_view request_json);

}  // namespace qb::engine
