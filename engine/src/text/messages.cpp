/*
 * Holds the engine's fixed user-facing messages in one compile-time table and turns message
 * identifiers into text or JSON. The macro list expands into kMessages, whose row order must equal
 * the numeric order of MessageId, since definition() finds a row by plain indexing and the static
 * assertions stop the build otherwise. The Russian text of a row doubles as its lookup key, so
 * messageByKey() and the JSON forms work on the unfilled template, while the render functions
 * fetch a template through definition() and fill its {pN} marks in one pass. placeholderAt() is
 * the single scanner behind both filling and listing of marks. The table is constant and nothing
 * here keeps mutable state, so the functions may be called in any order.
 */
#include "text/messages.hpp"

#include <algorithm>
#include <array>

#include "text/text.hpp"

namespace qb::engine {
namespace {

// Keys are part of the file format (plans store reasons as their source text):
// never change a Russian text once released; add a new message instead.
//
// One line per message, in the order of the identifiers in messages.hpp:
//   X(Identifier, "Russian source text", "English text", "placeholders", rendered)
// "placeholders" lists the {pN} that both texts hold, comma-separated ("" for
// none; "p0,p1"). `rendered` marks messages that are rendered at once.
#define QB_ENGINE_MESSAGES(X)                                                                                     \
  /* palletizer */ \
  X(PalletCheckSpec, "Проверьте размеры поддона, высоту, массу и ограничения.", \
    "Check pallet dimensions, height, mass and limits.", "", false) \
  X(PalletTareMissing, "Укажите массу пустого поддона перед расчётом.", \
    "Enter the empty pallet mass before calculating.", "", false) \
  X(PalletGrossNotAboveTare, "Максимальная масса брутто должна превышать массу пустого поддона.", \
    "Maximum gross mass must exceed the empty pallet mass.", "", false) \
  X(PalletSelectCargo, "Выберите груз для укладки на поддоны.", \
    "Select cargo to palletize.", "", false) \
  X(PalletSelectBoxes, "Выберите обычный прямоугольный груз для укладки на поддоны.", \
    "Select ordinary rectangular cargo for palletizing.", "", false) \
  X(PalletUnpinFirst, "Сначала снимите закрепление с выбранного груза.", \
    "Unpin the selected cargo first.", "", false) \
  X(PalletTooMany, "Слишком много поддонов в проекте.", \
    "Too many pallets in the project.", "", false) \
  X(PalletWarnUnknownWeights, "Масса некоторых коробок неизвестна: масса брутто и центр тяжести этих поддонов не подтверждены. Проверяется только известная масса.", \
    "Some carton weights are unknown: gross mass and center of gravity of those pallets are unconfirmed. Only the known mass is checked.", "", false) \
  X(PalletWarnFloorOnly, "Правило «только на пол» относится к нижнему ярусу на настиле поддона. Готовый поддон ставится на пол транспорта.", \
    "The floor-only rule applies to the bottom layer on the pallet deck. The completed pallet is placed on the vehicle floor.", "", false) \
  X(PalletWarnCheckSeparately, "Прочность настила, крепление коробок и пригодность поддона проверяйте отдельно. Максимальная масса и высота задаются пользователем.", \
    "Check deck strength, carton securing and pallet suitability separately. Maximum mass and height are user-defined.", "", false) \
  X(PalletAssemblyInvalid, "Сборка поддона не прошла проверку. Исходный груз сохранён.", \
    "Pallet assembly failed validation. Original cargo is preserved.", "", false) \
  X(PalletDoesNotFit, "Не помещается на поддон в заданных размерах, с учётом опоры или известной массы.", \
    "Does not fit on the pallet within the specified dimensions, support or known-mass constraints.", "", false) \
  X(PalletUnitsNotPreserved, "Не удалось сохранить все исходные грузовые места. Укладка на поддоны не применена.", \
    "Could not preserve all original units. Palletizing was not applied.", "", false) \
  X(PalletName, "Поддон {p0}", \
    "Pallet {p0}", "p0", true) \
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
  /* container balance: display texts */ \
  X(BalanceTitle, "Баланс груза в контейнере", \
    "Cargo balance in the container", "", false) \
  X(BalanceRowLongitudinal, "Продольное смещение ЦТ", \
    "Longitudinal CoG offset", "", false) \
  X(BalanceRowTransverse, "Поперечное смещение ЦТ", \
    "Transverse CoG offset", "", false) \
  X(BalanceRowVertical, "Высота ЦТ относительно высоты контейнера", \
    "CoG height relative to container height", "", false) \
  X(BalanceRowHalfMass, "Наибольшая доля массы в половине длины", \
    "Largest mass share in half the length", "", false) \
  X(BalanceStatusWithin, "В пределах выбранного ориентира", \
    "Within the selected reference", "", false) \
  X(BalanceStatusOver, "Выбранный ориентир превышен", \
    "Selected reference exceeded", "", false) \
  X(InsufficientDataToVerify, "Недостаточно данных для проверки", \
    "Insufficient data to verify", "", false) \
  X(BalanceStatusNotSet, "Предел не задан", \
    "No limit set", "", false) \
  X(BalanceScopeNote, "Рассчитано по размещённому грузу; это не разрешение на подъём или перевозку.", \
    "Calculated from placed cargo; this is not permission to lift or transport.", "", false) \
  X(BalanceLiftingNote, "Реакции в четырёх углах при подъёме не рассчитаны.", \
    "Reactions at the four corners during lifting have not been calculated.", "", false) \
  X(BalanceAxesNote, "X — от закрытого торца, Y — от боковой стенки, Z — от пола.", \
    "X — from the closed end, Y — from the side wall, Z — from the floor.", "", false) \
  X(BalanceCrossingNote, "Места пересекают середину: распределение их массы между половинами неизвестно.", \
    "Units cross the midpoint: their mass distribution between the halves is unknown.", "", false) \
  X(BalanceUnknownMassNote, "Доли массы по половинам не определены: масса части мест неизвестна.", \
    "Mass shares by half are undetermined: some units have unknown mass.", "", false) \
  X(BalanceCtuProfileNote, "Профиль CTU 2014 — справочный. Отдельно проверьте условия оператора и применимую редакцию.", \
    "The CTU 2014 profile is a reference. Check the operator’s conditions and the applicable edition separately.", "", false) \
  X(BalancePlanNote, "Баланс соответствует сохранённому плану; фактические отметки загрузки его не меняют.", \
    "Balance follows the saved plan; actual loading marks do not change it.", "", false) \
  /* axle loads and the axle optimiser */ \
  X(AxleNotConfigured, "Модель осей не задана.", \
    "No axle model configured.", "", false) \
  X(AxleUnknownVehicle, "Неизвестная транспортная единица для расчёта осевых нагрузок.", \
    "Unknown vehicle for axle calculation.", "", false) \
  X(AxleInvalidInput, "Некорректные входные данные для расчёта осевых нагрузок.", \
    "Invalid input data for axle calculation.", "", false) \
  X(AxleLoadsIncomplete, "Нагрузки не рассчитаны: укажите массы всех размещённых грузовых мест, массу и центр тяжести порожнего транспорта и положения опор.", \
    "Loads not calculated: enter all placed unit masses, empty vehicle mass and center of gravity, and support positions.", "", false) \
  X(AxleTractorIncomplete, "Нагрузки тягача не рассчитаны: укажите его колёсную базу, положение седельно-сцепного устройства и нагрузки на оси без груза.", \
    "Tractor loads not calculated: complete its wheelbase, fifth-wheel position and unladen axle loads.", "", false) \
  X(AxleWarningEstimated, "Оценочные значения. Проверьте нагрузки взвешиванием и по документам транспортного средства.", \
    "Estimated values. Check loads on scales and against the vehicle documents.", "", false) \
  X(AxleWarningGroup, "Для группы осей рассчитывается только общая нагрузка на группу; распределение между отдельными осями не моделируется.", \
    "For an axle group, only the total group load is calculated; distribution between individual axles is not modeled.", "", false) \
  X(AxleWarningDynamics, "Динамика транспортного средства, крепление груза и поперечное распределение нагрузки не моделируются.", \
    "Vehicle dynamics, cargo securing and lateral load distribution are not modeled.", "", false) \
  X(AxleWarningUplift, "Обнаружена отрицательная реакция опоры: проверьте размещение груза и модель транспортного средства.", \
    "Negative support reaction detected: check cargo placement and the vehicle model.", "", false) \
  X(AxleWarningOver, "Некоторые заданные допустимые нагрузки превышены.", \
    "Some specified allowable loads are exceeded.", "", false) \
  X(AxleWarningLimitsMissing, "Для некоторых осей или полных масс не заданы пределы. Проверка соответствия неполная.", \
    "Limits are missing for some axles or total masses. Compliance checking is incomplete.", "", false) \
  X(AxleWarningUnplaced, "Учтён только размещённый груз. Неразмещённые грузовые места не входят в осевые нагрузки.", \
    "Only placed cargo is included. Unplaced units are excluded from axle loads.", "", false) \
  X(AxleLabelKingpin, "Нагрузка на шкворень", \
    "Kingpin load", "", false) \
  X(AxleLabelFrontAxle, "Передняя ось / группа", \
    "Front axle / group", "", false) \
  X(AxleLabelSemitrailerGroup, "Группа осей полуприцепа", \
    "Semitrailer axle group", "", false) \
  X(AxleLabelRearAxle, "Задняя ось / группа", \
    "Rear axle / group", "", false) \
  X(AxleLabelVehicleGross, "Полная масса автомобиля", \
    "Vehicle gross mass", "", false) \
  X(AxleLabelTrailerGross, "Полная масса прицепа", \
    "Trailer gross mass", "", false) \
  X(AxleLabelTractorFront, "Передняя ось тягача", \
    "Tractor front axle", "", false) \
  X(AxleLabelTractorDrive, "Ведущая ось / группа тягача", \
    "Tractor drive axle / group", "", false) \
  X(AxleLabelTractorGross, "Полная масса тягача", \
    "Tractor gross mass", "", false) \
  X(AxleLabelCombinationGross, "Полная масса автопоезда", \
    "Combination gross mass", "", false) \
  X(AxleOptimizerNeedsModel, "Для автоматической балансировки заполните модель осей, массы и хотя бы одну допустимую осевую нагрузку.", \
    "For automatic balancing, complete the axle model, masses and at least one allowable axle load.", "", false) \
  X(AxleOptimizerNoImprovement, "Безопасное улучшение осевых нагрузок не найдено. Текущий план сохранён.", \
    "No safe axle load improvement found. The current plan is preserved.", "", false) \
  X(AxleOptimizerCandidateTitle, "Более равномерные осевые нагрузки", \
    "More even axle loads", "", false) \
  /* securing reference calculation */ \
  X(SecuringNoLongerPlaced, "Грузовое место больше не размещено в этом плане.", \
    "The cargo unit is no longer placed in this plan.", "", false) \
  X(SecuringBindAgain, "Проверьте входные данные и снова привяжите расчёт к текущему плану.", \
    "Check the input data and bind the case to the current plan again.", "", false) \
  X(SecuringPhysicalChanged, "Физические условия изменились. Снова привяжите расчёт к плану.", \
    "Physical conditions have changed. Bind the case to the plan again.", "", false) \
  X(SecuringModelRigidBox, "Модель ограничена одной отдельной стоящей вертикально жёсткой коробкой без поддона.", \
    "The model is limited to one separate upright rigid box without a pallet.", "", false) \
  X(SecuringModelFloor, "Модель ограничена грузом на полу.", \
    "The model is limited to cargo on the floor.", "", false) \
  X(SecuringModelBearingArea, "Указанная площадь опоры не подтверждает сплошное прямоугольное основание.", \
    "The specified bearing area does not confirm a continuous rectangular base.", "", false) \
  X(SecuringModelCargoAbove, "Груз на этом месте или над ним выходит за рамки этой модели.", \
    "Cargo on top of or above this unit is outside this model.", "", false) \
  X(SecuringCheckLcStf, "Проверьте маркированные LC и STF: справочная модель требует STF от 10% до 50% от LC.", \
    "Check the labelled LC and STF: the reference model requires STF between 10% and 50% of LC.", "", false) \
  X(SecuringMeasuredPretension, "Измеренное натяжение в каждой ветви должно быть положительным и не больше 50% от LC.", \
    "Measured pretension in each leg must be positive and no greater than 50% of LC.", "", false) \
  X(SecuringAngleRange, "Угол ремня при креплении поверх груза выходит за диапазон справочной модели 30–90°.", \
    "The top-over strap angle is outside the reference model's 30–90° range.", "", false) \
  X(SecuringZeroFriction, "При нулевом трении ремни поверх груза не дают расчётного сопротивления скольжению.", \
    "With zero friction, top-over straps provide no calculated resistance to sliding.", "", false) \
  X(SecuringStabilityUnconfirmed, "Устойчивость без ремней не подтверждена. Эта модель не рассчитывает крепление от опрокидывания.", \
    "Stability without straps is not confirmed. This model does not calculate restraints against tipping.", "", false) \
  X(SecuringCountBeyondLimits, "Количество ремней выходит за пределы справочного модуля.", \
    "The strap count exceeds the reference module's limits.", "", false) \
  X(SecuringAnchorsPerStrap, "Для этой ограниченной схемы на каждый ремень нужны две отдельные точки крепления, каждая с допустимым усилием не меньше LC.", \
    "This restricted arrangement requires two separate anchor points per strap, each with an allowable force of at least LC.", "", false) \
  X(SecuringMissingMass, "Положительная масса грузового места", \
    "Positive cargo unit mass", "", false) \
  X(SecuringMissingProfile, "Справочный профиль крепления", \
    "Securing reference profile", "", false) \
  X(SecuringMissingVehicle, "Документ или идентификатор транспортного средства", \
    "Vehicle document or identifier", "", false) \
  X(SecuringMissingFriction, "Коэффициент трения и его источник", \
    "Friction coefficient and its source", "", false) \
  X(SecuringMissingStrap, "LC, STF и документация ремня", \
    "LC, STF and strap documentation", "", false) \
  X(SecuringMissingPretension, "Измеренное натяжение в обеих ветвях и его источник", \
    "Measured pretension in both legs and its source", "", false) \
  X(SecuringMissingAngle, "Угол ремня к полу", \
    "Strap angle to the floor", "", false) \
  X(SecuringMissingAnchors, "Количество, допустимое усилие и документация точек крепления", \
    "Number, allowable force and documentation of anchor points", "", false) \
  X(SecuringMissingMinimum, "Минимальное количество ремней по требованию перевозчика и его источник", \
    "Operator's minimum strap count and its source", "", false) \
  X(SecuringMissingRoadMode, "Автомобильный участок перевозки", \
    "Road leg of the journey", "", false) \
  X(SecuringMissingRigidBody, "Одна отдельная жёсткая коробка", \
    "One separate rigid box", "", false) \
  X(SecuringMissingBaseContact, "Полный контакт основания с полом", \
    "Full contact between the base and the floor", "", false) \
  X(SecuringMissingPackaging, "Прочность упаковки и защита кромок", \
    "Packaging strength and edge protection", "", false) \
  X(SecuringMissingIndependentAnchors, "Независимые точки крепления", \
    "Independent anchor points", "", false) \
  X(SecuringMissingSymmetricPaths, "Симметричное расположение ремней", \
    "Symmetrical strap arrangement", "", false) \
  X(SecuringMissingForwardDirection, "Направление вперёд — к закрытому торцу", \
    "Forward direction towards the closed end", "", false) \
  X(SecuringTitle, "Справочный расчёт крепления груза", \
    "Securing reference calculation", "", false) \
  X(SecuringProfileName, "Справочный профиль IRU 2014 для автомобильных перевозок", \
    "IRU 2014 road reference profile", "", false) \
  X(SecuringStatusStale, "Сверьте измерения с текущим планом.", \
    "Check the measurements against the current plan.", "", false) \
  X(SecuringStatusUnsupported, "Этот случай выходит за рамки расчётной модели.", \
    "This case is outside the calculation model.", "", false) \
  X(SecuringStatusCalculated, "Справочная оценка, а не подтверждение крепления.", \
    "Reference estimate, not confirmation of securing.", "", false) \
  X(SecuringDirectionForward, "Вперёд (к закрытому торцу)", \
    "Forward (towards the closed end)", "", false) \
  X(SecuringDirectionRearward, "Назад (к дверям)", \
    "Rearward (towards the doors)", "", false) \
  X(SecuringDirectionLeft, "Смещение влево", \
    "Move left", "", false) \
  X(SecuringDirectionRight, "Смещение вправо", \
    "Move right", "", false) \
  X(SecuringScopeNote, "Оценка охватывает только скольжение одной устойчивой коробки при подтверждённых условиях. Безопасность перевозки не подтверждена.", \
    "The estimate covers only sliding of one stable box under confirmed conditions. Transport safety is not confirmed.", "", false) \
  X(SecuringPlanNote, "Это расчёт для сохранённого плана, а не подтверждение фактически установленных ремней.", \
    "This is a calculation for the saved plan, not confirmation of straps actually fitted.", "", false) \
  X(SecuringAlternativesNote, "Расчёты — это отдельные альтернативы. Количество ремней и усилия крепления не суммируются между альтернативами.", \
    "Cases are separate alternatives. Strap counts and securing strengths are not added across alternatives.", "", false) \
  X(SecuringLcStfNote, "LC — допустимое усилие; STF — маркированное натяжение. Ни то, ни другое не является массой груза или разрывным усилием.", \
    "LC is the allowable force; STF is the labelled pretension. Neither is cargo mass or breaking force.", "", false) \
  X(SecuringReferenceCount, "Справочное количество ремней: {p0}", \
    "Reference strap count: {p0}", "p0", false) \
  X(SecuringCountUndetermined, "Количество ремней не определено.", \
    "The strap count is undetermined.", "", false) \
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
  /* layout quality and alternatives */                                                                            \
  X(QualityLoadingBlocked, "{p0}, место {p1}: прямая загрузка через дверь в заданном порядке не подтверждена.",    \
    "{p0}, unit {p1}: direct loading through the door in the specified order is not confirmed.", "p0,p1", false) \
  X(QualityRollSecuring, "{p0}: требуются проверенные противооткатные упоры и крепление.",                         \
    "{p0}: verified wheel chocks and securing are required.", "p0", false)                                        \
  X(QualityTippingNotConfirmed, "{p0}: запас против опрокидывания при заданном ускорении {p1} g не подтверждён; требуется расчёт крепления.", \
    "{p0}: anti-tipping margin at the specified acceleration {p1} g is not confirmed; securing calculation required.", "p0,p1", false) \
  X(QualityBearingUnknown, "{p0}: укажите фактическую площадь опоры для проверки давления на пол.",                \
    "{p0}: specify the actual support area to check floor pressure.", "p0", false)                                \
  X(QualityPressureExceeded, "{p0}: расчётное давление на пол превышает заданный предел.",                         \
    "{p0}: calculated floor pressure exceeds the specified limit.", "p0", false)                                  \
  X(QualityUniformDensityAssumed, "Для груза без заданного центра тяжести принята равномерная плотность.",         \
    "For cargo without a specified center of gravity, uniform density is assumed.", "", false)                    \
  X(QualityAccelerationNotSet, "Расчётное ускорение не задано: устойчивость при перевозке не оценивалась.",        \
    "Calculated acceleration not set: stability during transport not assessed.", "", false)                       \
  X(QualityTippingModel, "Опрокидывание проверяется для прямоугольных оснований под вертикальной нагрузкой 1 g без крепления; реальные опоры и податливость не моделируются.", \
    "Tipping is checked for rectangular bases under vertical load of 1 g without securing; real legs and compliance are not modeled.", "", false) \
  X(QualityOpeningCentered, "Проём считается расположенным по центру торца. Проход проверяется для прямой подачи без поворотов; размеры и кинематика погрузчика не моделируются.", \
    "Opening is considered centered on the end face. Passage is checked for straight-through delivery without turns; forklift dimensions and kinematics are not modeled.", "", false) \
  X(QualitySecuringDataSeparate, "Крепёж, трение и прочность опор требуют отдельных исходных данных и проверки.", \
    "Fasteners, friction, and support strength require separate source data and verification.", "", false)      \
  X(AlternativeCurrentLayout, "Текущая раскладка", "Current layout", "", false)                                   \
  X(AlternativeMoreFloor, "Больше свободной площади пола", "More usable floor space", "", false)                  \
  X(AlternativeStraightFeed, "Проще прямая подача через дверь", "Straight-through delivery is simpler", "", false) \
  X(AlternativeLowerCenter, "Ниже центр тяжести", "Below center of gravity", "", false)                          \
  X(AlternativeEvenMass, "Равномернее распределение массы", "More even mass distribution", "", false)            \
  X(AlternativeLessMassOnTop, "Меньше массы сверху", "Less mass on top", "", false)                               \
  /* fleet selection */ \
  X(FleetInvalidConfiguration, "Некорректная конфигурация подбора транспорта", \
    "Invalid fleet search configuration", "", false) \
  X(FleetCheckPresets, "Проверьте типы транспорта: выберите доступные варианты без повторов в пределах ограничения.", \
    "Check the transport types: choose available options without duplicates, within the limit.", "", false) \
  X(FleetCheckMaxVehicles, "Проверьте максимальное количество транспортных единиц для подбора.", \
    "Check the maximum number of transport units for the search.", "", false) \
  X(FleetCheckObjective, "Проверьте цель подбора, валюту и дату тарифов.", \
    "Check the search objective, currency and rate date.", "", false) \
  X(FleetCheckRates, "Проверьте тарифы: неотрицательные суммы с точностью до цента.", \
    "Check the rates: non-negative amounts with cent precision.", "", false) \
  X(FleetEnterRate, "Укажите хотя бы один тариф, чтобы сравнить стоимость.", \
    "Enter at least one rate to compare costs.", "", false) \
  X(FleetAddCargo, "Добавьте груз, прежде чем подбирать транспорт.", \
    "Add cargo before searching for transport.", "", false) \
  X(FleetInvalidBudget, "Некорректный бюджет подбора транспорта.", \
    "Invalid transport search budget.", "", false) \
  X(FleetPinnedNeedMoreVehicles, "Закреплённые грузовые места требуют больше транспортных единиц.", \
    "Pinned cargo units require more transport units.", "", false) \
  X(FleetCapacityInsufficient, "Даже общего объёма или грузоподъёмности недостаточно в пределах ограничения транспорта.", \
    "Even total volume or payload is insufficient within the transport limit.", "", false) \
  X(FleetRejectedByCheck, "Вариант отклонён независимой проверкой раскладки.", \
    "The option was rejected by the independent layout check.", "", false) \
  X(FleetCouldNotCheck, "Не удалось проверить вариант транспорта.", \
    "Could not check the transport option.", "", false) \
  X(FleetCouldNotFind, "Не удалось подобрать транспорт.", \
    "Could not find transport.", "", false) \
  /* manual edit model */ \
  X(ManualSpaceNotFound, "Место не найдено", \
    "Space not found", "", false) \
  X(ManualTooManyUnits, "Проект поддерживает до {p0} грузовых мест.", \
    "A project supports up to {p0} units.", "p0", true) \
  X(ManualInvalidPosition, "Некорректное положение", \
    "Invalid position", "", false) \
  X(ManualArrangementFailed, "Раскладка не прошла проверку. Пересчитайте план загрузки.", \
    "The arrangement failed validation. Recalculate the load plan.", "", false) \
  X(ManualPlanOutOfDate, "План устарел. Пересчитайте его или начните новую ручную загрузку.", \
    "The plan is out of date. Recalculate or start a new manual load.", "", false) \
  X(ManualAllUnitsPlaced, "Все грузовые места этого груза уже размещены", \
    "All units of this cargo are already placed", "", false) \
  X(ManualCargoNotFound, "Груз не найден", \
    "Cargo not found", "", false) \
  X(ManualContainerNotFound, "Контейнер не найден", \
    "Container not found", "", false) \
  X(ManualPayloadExceeded, "Превышена грузоподъёмность транспорта", \
    "Vehicle payload exceeded", "", false) \
  X(ManualRemoveSecuringFirst, "Сначала снимите закрепление этого места.", \
    "First, remove the securing of this location.", "", false) \
  X(ManualRemovalLeavesUnsupported, "Удаление этого места оставит другой груз без опоры. Сначала уберите верхний груз.", \
    "Removing this block leaves other cargo unsupported. Remove the upper cargo first.", "", false) \
  X(ManualCouldNotRemove, "Не удалось убрать груз", \
    "Could not remove cargo", "", false) \
  X(ManualUnpinBeforeBuild, "Открепите груз перед построением с нуля", \
    "Unpin cargo before building from scratch", "", false) \
  X(ManualRecalculateFirst, "Сначала пересчитайте план", \
    "First recalculate the plan", "", false) \
  X(ManualSpecifyCoordinates, "Укажите корректные координаты", \
    "Specify correct coordinates", "", false) \
  X(ManualRotationProhibited, "Этот поворот запрещён правилами груза", \
    "This rotation is prohibited by cargo rules", "", false) \
  X(ManualLargeLayoutBoxesOnly, "Раскладки более {p0} размещённых грузовых мест пока поддерживают только коробки без поддонов.", \
    "Layouts above {p0} placed units currently support boxes without pallets only.", "p0", true) \
  X(ManualOverlapOrNoSupport, "В этом положении есть пересечение, выход за границы или нет полной опоры.", \
    "In this position there is an overlap, out-of-bounds, or no full support.", "", false) \
  X(ManualMoveLeavesUnsupported, "Это перемещение оставит другой груз без опоры. Сначала переместите верхний груз.", \
    "Moving this leaves another cargo without support. Move the upper cargo first.", "", false) \
  X(ManualNotYetPlaced, "Ещё не размещено вручную", \
    "Not yet placed manually", "", false) \
  /* AI proposal applier */ \
  X(AiNotProposal, "Этот ответ не содержит предложения по перестановке.", \
    "This response contains no rearrangement suggestion.", "", false) \
  X(AiRestoreSeparate, "Восстановление версии выполняется отдельным предложением.", \
    "Version restore runs as a separate suggestion.", "", false) \
  X(AiSettingNeedsToggle, "Правилу нужен переключатель «да/нет».", \
    "The rule requires a yes/no toggle.", "", false) \
  X(AiUnknownSettingValue, "Неизвестное значение настройки.", \
    "Unknown setting value.", "", false) \
  X(AiUnknownContainer, "Неизвестный контейнер или тип.", \
    "Unknown container or type.", "", false) \
  X(AiPreferenceMissing, "Такого сохранённого пожелания нет.", \
    "This saved preference does not exist.", "", false) \
  X(AiCargoNotFound, "Указанный груз не найден. Уточните позицию.", \
    "Specified cargo not found. Please clarify the position.", "", false) \
  X(AiNeedsNumber, "Числовому параметру нужно число в известных единицах.", \
    "A numeric parameter requires a number with known units.", "", false) \
  X(AiNeedsYesNo, "Правилу размещения нужно значение «да/нет».", \
    "The placement rule requires a yes/no value.", "", false) \
  X(AiInvalidCargoValue, "Недопустимое значение параметра груза.", \
    "Invalid cargo parameter value.", "", false) \
  X(AiUnitNotInLayout, "Выбранного места нет в раскладке.", \
    "The selected place is not in the layout.", "", false) \
  X(AiUnitsNotPlaced, "Некоторые выбранные места не размещены. Сначала уточните состав раскладки.", \
    "Some selected locations are not placed. First clarify the layout composition.", "", false) \
  X(AiGroupPinned, "В перемещаемой группе есть закреплённые места. Сначала явно снимите закрепление.", \
    "The group being moved contains pinned places. Unpin them explicitly first.", "", false) \
  X(AiPositionOneGroup, "Точные координаты задаются одной связанной группе. Уточните выбранное место.", \
    "Exact coordinates are set by one linked group. Specify the selected location.", "", false) \
  X(AiRotateStack, "Поворот связанного штабеля задаётся отдельно для его мест.", \
    "Rotation of a linked stack must be set separately for its positions.", "", false) \
  X(AiRotationForbidden, "Этот поворот запрещён правилами груза.", \
    "This rotation is not permitted by cargo rules.", "", false) \
  X(AiContainerMissing, "Этого контейнера нет в загрузке.", \
    "This container is not in the load.", "", false) \
  X(AiNoSpace, "Не найдено места с подходящими размерами, опорой и нагрузкой для этой перестановки. Уточните направление или разрешите сдвигать соседний груз.", \
    "No space with acceptable dimensions, support and load was found for this rearrangement. Clarify the direction or allow moving neighboring cargo.", "", false) \
  X(AiVerifyFailed, "Предложение не прошло проверку геометрии и правил погрузки.", \
    "Proposal failed geometry check and loading rules.", "", false) \
  X(AiNoChanges, "Изменений относительно текущего плана не найдено. Текущая раскладка сохранена.", \
    "No changes found relative to current plan. Current layout saved.", "", false) \
  X(AiPrepareFailed, "Не удалось подготовить предложение", \
    "Failed to prepare offer", "", false) \
  X(AiRowDeleted, "Позиция «{p0}» ({p1} мест) удалена", \
    "Position «{p0}» ({p1} places) deleted", "p0,p1", false) \
  X(AiRowAdded, "Груз \"{p0}\" добавлен", \
    "Cargo \"{p0}\" added", "p0", false) \
  X(AiContainerChanged, "Контейнер {p0}: {p1} → {p2}", \
    "Container {p0}: {p1} → {p2}", "p0,p1,p2", false) \
  X(AiFixedChanged, "Закреплённые места: {p0} → {p1}", \
    "Fixed positions: {p0} → {p1}", "p0,p1", false) \
  X(AiPreferenceSaved, "Пожелание сохранено: {p0}", \
    "Preference saved: {p0}", "p0", false) \
  X(AiPreferenceRemoved, "Пожелание удалено: {p0}", \
    "Preference removed: {p0}", "p0", false) \
  X(AiPlacedChanged, "Размещено мест: {p0} → {p1}", \
    "Places placed: {p0} → {p1}", "p0,p1", false) \
  X(AiUnitsMoved, "Изменено положение {p0} мест", \
    "Position changed for {p0} items", "p0", false) \
  X(AiLabelLength, "длина", \
    "length", "", false) \
  X(AiLabelWidth, "ширина", \
    "width", "", false) \
  X(AiLabelHeight, "высота", \
    "height", "", false) \
  X(AiLabelQuantity, "количество", \
    "amount", "", false) \
  X(AiLabelWeight, "масса места", \
    "place weight", "", false) \
  X(AiLabelFloorOnly, "только на пол", \
    "floor only", "", false) \
  X(AiLabelStackable, "штабелируемый (сверху можно ставить другой груз)", \
    "stackable (other cargo may be placed on top)", "", false) \
  X(AiLabelRotation, "поворот", \
    "rotation", "", false) \
  X(AiLabelUpright, "фиксация верха", \
    "top securing", "", false) \
  X(AiLabelMaxTopLoad, "нагрузка сверху", \
    "top load", "", false) \
  X(AiLabelUnloadOrder, "очередь выгрузки", \
    "unloading queue", "", false) \
  X(AiLabelNote, "примечание", \
    "note", "", false) \
  X(AiLabelName, "название", \
    "name", "", false) \
  X(AiLabelCylinderKind, "тип цилиндра", \
    "cylinder type", "", false) \
  X(AiSettingFloorFirst, "Приоритет пола", \
    "Floor priority", "", false) \
  X(AiSettingBalanceCenter, "Центрирование массы", \
    "Mass centering", "", false) \
  X(AiSettingStrategy, "Стратегия", \
    "Strategy", "", false) \
  X(AiSettingDistribution, "Распределение", \
    "Distribution", "", false) \
  X(AiSettingLoadingMode, "Способ погрузки", \
    "Loading method", "", false) \
  X(AiWordNotSet, "не задано", \
    "not set", "", false) \
  X(AiWordYes, "да", \
    "yes", "", false) \
  X(AiWordNo, "нет", \
    "no", "", false) \
  X(AiWordRemoved, "удалён", \
    "removed", "", false) \
  /* seed projects and layout history */                                                                          \
  X(SeedNewProjectName, "Новая загрузка", "New upload", "", false)                                                \
  X(SeedDemoProjectName, "Оборудование для производства", "Production equipment", "", false)                      \
  X(SeedVanPresetMissing, "В каталоге транспорта нет пресета фургона.",                                           \
    "Van preset is missing from the transport catalog.", "", false)                                               \
  X(HistoryStateBeforeChanges, "Состояние до изменений", "State before changes", "", false)                       \
  X(LayoutHistoryCorrupted, "Повреждена история раскладок", "Layout history corrupted", "", false)


// Each X(...) row becomes one initializer in the order identifier, identifier as text, Russian,
// English, placeholder list, flag, so the fields of MessageDefinition have to stay in that order.
// A list such as "p0,p1" is a single macro argument because its comma sits inside a string
// literal. Group headings within the list must remain block comments: backslashes join the lines
// before comments are removed, so a line comment there would swallow the rows after it. The last
// row carries no backslash; a row added after it needs one on the line before.
constexpr MessageDefinition kMessages[] = {
#define QB_ENGINE_MESSAGE_ROW(id, ru, en, params, rendered) {MessageId::id, #id, ru, en, params, rendered},
    QB_ENGINE_MESSAGES(QB_ENGINE_MESSAGE_ROW)
#undef QB_ENGINE_MESSAGE_ROW
};

// Compares the numeric value of each row's identifier with the row's position, at compile time.
// PalletCheckSpec has to be 0, PalletTareMissing 1, and PalletName, the fourteenth row, 13.
// Swapping two rows, repeating one or inserting one in a different place than in the enumeration
// makes some position differ, and the function returns false.
constexpr bool tableInIdOrder() {
  // The bound is the number of rows, not kMessageCount, so the check cannot read past the array
  // while the list and the enumeration are out of step. That leaves a shortfall at the end of the
  // list to the separate count assertion.
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    // The first mismatch settles the answer. A row missing from the middle shifts the later ones
    // up by one: without the row of value 5, position 5 holds the identifier of value 6, and 6 !=
    // 5 ends the loop.
    if (static_cast<std::size_t>(kMessages[i].id) != i) return false;
  }
  // Getting here shows that the rows present cover the values 0 up to the row count without gaps
  // or repeats. It says nothing about identifiers that come after the last row.
  return true;
}
// Without this guarantee a misplaced row would still compile, and definition() would quietly
// return the text of a different message. When it fires, bring the macro list and the enumeration
// into the same order, taking care not to alter the Russian keys while moving rows.
static_assert(tableInIdOrder(), "definition() indexes the table by identifier");
// Complements the order check, which a list cut short at its end would still pass. If the
// enumeration gained a last identifier without a row, indexing with it would read one element past
// the table. The opposite mistake, a row whose identifier is not declared, already fails to
// compile because the row macro spells MessageId::id.
static_assert(std::size(kMessages) == kMessageCount, "one row per identifier");

// Length of a "{pN}" placeholder at `i` (N decimal), or 0.
std::size_t placeholderAt(std::string_view text, std::size_t i, std::size_t& index) {
  // compare() clips the two-character range to the end of the text, so a lone "{" as the last byte
  // compares as "{" against "{p" and yields 0 instead of reading beyond the view. It would throw
  // for i greater than the text's size; both callers pass a position inside the text. They also
  // test for '{' first, which keeps the call away from ordinary characters.
  if (text.compare(i, 2, "{p") != 0) return 0;
  // j starts at the first character after "{p", where the digits should begin. The value i + 2 is
  // used again below to tell whether any digit was consumed.
  std::size_t j = i + 2;
  // n collects the decimal index digit by digit: "{p12}" gives 0, then 1, then 12. The limit j - i
  // < 8 admits the positions i + 2 to i + 7, that is six digits, so the largest index is 999999
  // and the multiplication cannot overflow even where std::size_t has 32 bits. With a seventh
  // digit the loop stops on that digit, which is not a closing brace, and the text is not taken
  // for a placeholder.
  std::size_t n = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 8) n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
  // Three cases are refused here: no digits, as in "{p}"; a text that ends before the brace, as in
  // "{p1"; and another character in the brace's place, as in "{p1x}". The size test has to come
  // before text[j], because the digit loop may have stopped exactly at the end of the view.
  if (j == i + 2 || j >= text.size() || text[j] != '}') return 0;
  // The output parameter is written only on success. After a return of 0 it still holds what the
  // caller put there, so callers must look at the length before they use the index.
  index = n;
  // The length counts both braces. For "{p0}" j stands on the brace at i + 3, which gives 4; for
  // "{p12}" it stands at i + 4, which gives 5. Adding the result to i therefore lands on the first
  // character after the placeholder. Since a match is at least four characters long, 0 is free to
  // mean that there is none.
  return j + 1 - i;
}

}  // namespace

// Returns a view of the static array without copying it, so the span stays valid for the whole run
// of the program. Rows come in identifier order; messageCatalog() is the place that orders them by
// key.
std::span<const MessageDefinition> messageTable() noexcept { return kMessages; }

// Constant-time lookup that relies on the two static assertions above. There is no range check:
// the identifier must be a declared MessageId, and an integer cast to the enumeration has to be
// checked by whoever casts it. The reference points into the static table, so it can be kept
// without any concern for lifetime.
const MessageDefinition& definition(MessageId id) noexcept { return kMessages[static_cast<std::size_t>(id)]; }

// Finds the identifier that belongs to a stored source text. The comparison is byte for byte
// against the unfilled template, so "Поддон {p0}" is found and the rendered "Поддон 3" is not.
// Punctuation counts as well: "Этот поворот запрещён правилами груза" belongs to
// ManualRotationProhibited, and the same words with a final full stop belong to
// AiRotationForbidden. Trimming or normalizing the key before the call could thus change which
// message is found, or find none.
std::optional<MessageId> messageByKey(std::string_view key) noexcept {
  // The search is linear because the table is ordered by identifier and not by key. It allocates
  // nothing, in keeping with noexcept, and its cost grows with the number of messages, which
  // matters if it is called for many keys in a row.
  for (const MessageDefinition& m : kMessages) {
    // The earliest row wins, so two rows with the same Russian text would make the later
    // identifier unreachable from its key. The assertions above do not look at key texts; when
    // adding a message, check that its Russian wording is not already in the list.
    if (m.key == key) return m.id;
  }
  // An unknown key is an ordinary outcome and not an error: the text may be empty, already filled
  // in, or simply not one of the table's templates. Callers have to handle the empty optional
  // before they use the identifier.
  return std::nullopt;
}

// Replaces each {pN} with params[N] in a single pass from left to right. "{p0}: quantity from 1 to
// {p1}" with "Box" and "50" becomes "Box: quantity from 1 to 50". A placeholder may occur more
// than once or out of numeric order, since the number selects the parameter and not the position.
// Parameters that the text does not mention are ignored, and a placeholder without a parameter
// stays in the output as written.
std::string fillPlaceholders(std::string_view text, std::span<const std::string> params) {
  std::string out;
  // The template's length is a starting size and not a limit. Values longer than their
  // placeholders make the string grow as usual, so the reservation affects speed and never the
  // result.
  out.reserve(text.size());
  // The loop header has no increment because the step varies: a replaced placeholder advances i by
  // its whole length, any other byte by one. Both branches below move i forward, which is what
  // makes the loop end.
  for (std::size_t i = 0; i < text.size();) {
    // The zero merely initializes the variable. It is a real index only if placeholderAt() reports
    // a length, which is why the condition below tests the length first.
    std::size_t index = 0;
    // Scanning by bytes is correct for the Cyrillic texts too: in UTF-8 the bytes of a multi-byte
    // character are all 0x80 or higher, so a byte equal to '{' is a real brace and never part of a
    // letter. The comparison also spares a call for nearly all characters.
    const std::size_t length = text[i] == '{' ? placeholderAt(text, i, index) : 0;
    // The bound on index protects the access to params. With one parameter, "{p0} → {p1}" has
    // index 1 against size 1, so the second mark takes the other branch and remains visible in the
    // output instead of failing or vanishing.
    if (length != 0 && index < params.size()) {
      // The value goes straight to the output and is not scanned again. A cargo name that itself
      // contains "{p1}" is therefore printed literally and cannot pull in another parameter.
      // Repeated replacement over the finished string would lose this property.
      out += params[index];
      i += length;
    } else {
      // For a brace that is not replaced, this copies just the brace; the characters after it pass
      // through here one at a time in later rounds. A malformed or unfilled mark is thus
      // reproduced exactly, and a valid mark that starts right after a stray brace, as in "{{p0}",
      // is still recognized.
      out.push_back(text[i++]);
    }
  }
  return out;
}

// Lists the placeholder names in a text without their braces, in order of first appearance and
// each name once. "Container {p0}: {p1} → {p2}" gives p0, p1, p2, the same spelling as in the
// table's placeholder column. Names are compared as text and not as numbers, so "{p0}" and "{p00}"
// would count as two names although both carry index 0. A text without marks gives an empty
// vector.
std::vector<std::string> placeholdersOf(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // placeholderAt() demands somewhere to store the index, but the value is not used here: the
    // name is cut from the text itself, so that it is listed just as it is written.
    std::size_t index = 0;
    // Uses the same test as fillPlaceholders(), so the two functions agree on what counts as a
    // placeholder. The difference is that a mark is listed here whether or not a parameter for it
    // exists. A change to the accepted syntax belongs in placeholderAt(), where both pick it up.
    const std::size_t length = text[i] == '{' ? placeholderAt(text, i, index) : 0;
    if (length == 0) continue;
    // Skips the opening brace and drops both braces from the count: "{p12}" has length 5, so three
    // characters from i + 1 give "p12". The name is copied into its own string, so the result does
    // not depend on the lifetime of the view passed in.
    std::string name(text.substr(i + 1, length - 2));
    // A linear search is enough for the handful of marks in a message, and unlike a sorted set it
    // keeps the order of first appearance. The name is moved only after the comparison is over, so
    // find() still sees its content.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    // One less than the length, because the loop header adds the last step. For "{p0}" at position
    // 10, i becomes 13, the closing brace, and the header moves it on to 14. Adding the full
    // length would skip one character, and of two adjacent marks such as "{p0}{p1}" the second
    // would be missed.
    i += length - 1;
  }
  return names;
}

// The key is itself the Russian text, so the source language needs no separate field. The result
// is meant for display: once a parameter has been filled in, the text no longer equals the key and
// messageByKey() will not find it. Keep the identifier and parameters, or the form from toJson(),
// where the message must be recognized later.
std::string renderSource(const Message& message) { return fillPlaceholders(definition(message.id).key, message.params); }

// Parameters go in unchanged, so a cargo name typed in Russian stays Russian inside the English
// sentence. The numbering is shared with the source text, which lets the English wording place the
// marks in a different order while the same parameter list serves both. An English row that lacks
// a mark would silently drop that value.
std::string renderEnglish(const Message& message) {
  return fillPlaceholders(definition(message.id).english, message.params);
}

// Writes a message in a form that can still be translated, with the unfilled template and the
// parameters side by side. CargoQuantityRange with "Box" and "50" gives a key of "{p0}: количество
// от 1 до {p1}" and params of {"p0":"Box","p1":"50"}. The key can be looked up with messageByKey()
// or matched against the entries of messageCatalog(). Neither the identifier nor the English text
// is included, so the Russian wording is the link between the two sides.
json::Value toJson(const Message& message) {
  json::Object o;
  // Value makes its own std::string from the text, so the JSON result shares no memory with the
  // table. Putting a rendered text here instead of the key would break the lookup for any message
  // with parameters.
  o.set("key", json::Value(definition(message.id).key));
  // Without parameters the member is left out, so a reader that calls find("params") gets nullptr
  // and not an empty object. Catalog entries behave differently: they carry a params array even
  // when it is empty.
  if (!message.params.empty()) {
    json::Object params;
    // The names are built from the position, so params[0] becomes "p0" and corresponds to the mark
    // {p0}. Reordering the vector would attach values to the wrong marks. The values are strings,
    // also where the text shows a number, and the object keeps the order of insertion, so a
    // compact writer prints p0 before p1.
    for (std::size_t i = 0; i < message.params.size(); ++i) params.set("p" + std::to_string(i), message.params[i]);
    o.set("params", std::move(params));
  }
  // The local object becomes a Value through the implicit constructor from Object. As a returned
  // local it is moved rather than copied, so the members are not duplicated.
  return o;
}

// Builds the whole table as a JSON array with one object per message, ordered by source text. An
// entry for CargoUnknownShape has the key "{p0}: неизвестная форма", en "{p0}: unknown shape",
// params ["p0"] and rendered false. Since the order follows the keys, inserting a message among
// the identifiers does not disturb the other entries. The array is built anew at each call, so a
// caller that needs it often should keep the result.
json::Value messageCatalog() {
  // Sorting works on pointers because the table is constant and its identifier order is what
  // definition() depends on. The pointers refer to static rows and cannot dangle.
  std::vector<const MessageDefinition*> sorted;
  sorted.reserve(std::size(kMessages));
  for (const MessageDefinition& m : kMessages) sorted.push_back(&m);
  // A stable sort leaves rows with equal keys in identifier order, so the output is the same on
  // each platform. A plain sort may place equal elements differently from one library to the next,
  // and the engine's text would then depend on where it was built.
  std::stable_sort(sorted.begin(), sorted.end(), [](const MessageDefinition* a, const MessageDefinition* b) {
    // The comparison must be strict: a negative result means that a goes first, and equal keys
    // give false in both directions, as the sort requires. Comparing the UTF-8 bytes instead is
    // not the same as comparing UTF-16 units. U+1F600 begins with the unit D83D and precedes
    // U+FF01 there, while its first byte F0 puts it after EF.
    return text::compareUtf16(a->key, b->key) < 0;
  });
  json::Array out;
  // The final count is known, so the array gets its storage once and the finished entries, each
  // with nested strings and arrays, need not be moved as it grows.
  out.reserve(sorted.size());
  for (const MessageDefinition* m : sorted) {
    // A new object for each row, since it is moved into the array at the end of the round. The
    // order of the set() calls below is the order of the members in compact output: key, en,
    // params, rendered. Rearranging them changes the text even though the objects would still
    // compare equal.
    json::Object entry;
    entry.set("key", json::Value(m->key));
    entry.set("en", json::Value(m->english));
    json::Array params;
    // A view serves as the cursor over the comma-separated list, so shortening it from the front
    // copies nothing and leaves the table alone.
    std::string_view rest = m->parameters;
    // An empty list skips the loop and leaves an empty array. For "p0,p1,p2" the rounds add "p0",
    // "p1" and "p2" while the rest shrinks to "p1,p2", then "p2", then nothing. Names are taken as
    // they stand without trimming, so a space after a comma in the table would become part of the
    // name.
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      // When no comma is left, comma is npos and substr(0, npos) returns the whole rest, so the
      // last or sole name needs no branch of its own. Constructing the Value copies the characters
      // out of the view.
      params.emplace_back(rest.substr(0, comma));
      // The npos case has to be separate. npos + 1 wraps around to 0, so substr(comma + 1) would
      // return the same rest again and the loop would add the last name without end. Otherwise the
      // cursor moves past the comma: with "p0,p1" comma is 2 and the rest begins at 3.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // Set even when empty, so a reader can go through params without first testing for the member.
    // These are the names from the table's placeholder column; the texts are not scanned here, so
    // the column has to be kept in step with both wordings by hand.
    entry.set("params", std::move(params));
    // This flag does not follow from the placeholders. CargoDimensionsPositive has p0 and is
    // false, while LargeLayoutNeedsNewSupportOrder has none and is true. A reader must therefore
    // take it from here and not derive it from params being empty or not.
    entry.set("rendered", m->rendered);
    // Moves the entry into the array, where it becomes a Value of type Object. The moved-from
    // object is not used again, as the next round declares its own.
    out.emplace_back(std::move(entry));
  }
  return out;
}

// Gives the catalog as JSON text. The request parameter has no name because its content plays no
// part: an empty or malformed request yields the same result, and no parse error can arise. The
// parameter remains so that the signature has the same shape as jsonRoundtripOperation(), text in
// and text out.
std::string messagesCatalogOperation(std::string_view) {
  std::string out;
  // Compact keeps the members in the order in which messageCatalog() set them, whereas Canonical
  // would sort them and put en before key. The order of the entries is that of the array in either
  // layout. The returned success flag is not used: the documented failure is a number that is not
  // finite, and the catalog consists of texts, name lists and true or false flags.
  json::writeTo(out, messageCatalog(), json::Layout::Compact);
  return out;
}

}  // namespace qb::engine
