// Small catalogues for the runtime's tests: a few keys with the shapes that
// matter (plain, one placeholder, a repeated one, a general and a specific
// key sharing a prefix).
import type { Catalog } from './translations';

export const TITLE = 'Quillabrandt — планировщик загрузки';

export const english: Catalog = new Map([
  ['Сохранить', 'Save'],
  [TITLE, 'Quillabrandt — loading planner'],
  ['Версия {p0} готова к установке.', 'Version {p0} is ready to install.'],
  ['Логотип: PNG до {p0} КБ, не больше {p1} × {p1} пикселей.', 'Logo: PNG up to {p0} KB, at most {p1} × {p1} pixels.'],
  // The general key comes first: only the specificity order lets the specific one win.
  ['Ошибка: {p0}', 'Error: {p0}'],
  ['Ошибка: строка {p0} пуста', 'Error: line {p0} is empty'],
  ['Груз {p0} не помещается в кузов {p1}', 'Cargo {p0} does not fit in body {p1}'],
  ['{p0} из {p1}', '{p0} of {p1}'],
  ['{p0}{p1}{p2}{p3}{p4}{p5}{p6}{p7}{p8}!', '{p0}{p1}{p2}{p3}{p4}{p5}{p6}{p7}{p8}!'],
]);

export const german: Catalog = new Map([
  ['Сохранить', 'Speichern'],
  [TITLE, 'Quillabrandt — Ladeplaner'],
  ['Версия {p0} готова к установке.', 'Version {p0} ist zur Installation bereit.'],
  ['Ошибка: {p0}', 'Fehler: {p0}'],
  ['Ошибка: строка {p0} пуста', 'Fehler: Zeile {p0} ist leer'],
  ['Груз {p0} не помещается в кузов {p1}', 'Ladung {p0} passt nicht in den Laderaum {p1}'],
]);

export const french: Catalog = new Map([
  ['Сохранить', 'Enregistrer'],
  [TITLE, 'Quillabrandt — planificateur de chargement'],
  ['Версия {p0} готова к установке.', 'La version {p0} est prête à être installée.'],
  ['Груз {p0} не помещается в кузов {p1}', 'La marchandise {p0} ne tient pas dans la caisse {p1}'],
]);
