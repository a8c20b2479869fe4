import { describe, expect, it } from 'vitest';
import { firstCharacters, lineHeight, mmToPt, pdfY, wrapText } from './geometry';

// One millimetre per character: the wrapping alone is under test.
const measure = (text: string) => Array.from(text).length;

describe('wrapText', () => {
  it.each<[string, string, number, string[]]>([
    ['breaks at spaces', 'one two three', 8, ['one two', 'three']],
    ['keeps a line that fits exactly', 'abcd efgh', 9, ['abcd efgh']],
    ['breaks a word longer than the width', 'abcdefghij', 4, ['abcd', 'efgh', 'ij']],
    ['breaks a long word after a short one', 'ab abcdefgh', 4, ['ab', 'abcd', 'efgh']],
    ['breaks Chinese between any two characters', '托盘标签和内容', 3, ['托盘标', '签和内', '容']],
    ['breaks between Latin and Chinese', 'EUR托盘', 4, ['EUR托', '盘']],
    ['keeps the text’s line breaks', 'a\nb c', 10, ['a', 'b c']],
    ['drops spaces at the breaks', 'ab   cd', 3, ['ab', 'cd']],
    ['gives no line for no text', '', 10, []],
  ])('%s', (_, text, width, lines) => {
    expect(wrapText(text, measure, 10, width)).toEqual(lines);
  });

  it('never splits a surrogate pair when it breaks a word', () => {
    const lines = wrapText('𝐀𝐁𝐂𝐃𝐄', measure, 10, 2);
    expect(lines).toEqual(['𝐀𝐁', '𝐂𝐃', '𝐄']);
  });
});

describe('page geometry', () => {
  it('measures from the top of an A4 sheet in millimetres', () => {
    expect(mmToPt(25.4)).toBeCloseTo(72, 10);
    expect(pdfY(0)).toBeCloseTo(mmToPt(297), 10);
    expect(pdfY(297)).toBeCloseTo(0, 10);
    expect(lineHeight(10, 1.25)).toBeCloseTo(4.409725, 6);
  });

  it('cuts a text at code points', () => {
    expect(firstCharacters('ab😀cd', 3)).toBe('ab😀');
    expect(firstCharacters('x'.repeat(69) + '😀z', 70)).toBe('x'.repeat(69) + '😀');
  });
});
