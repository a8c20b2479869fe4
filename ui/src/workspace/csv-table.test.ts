import { describe, expect, it } from 'vitest';
import { CSV_UNCLOSED_QUOTE, FileRefusal, parseCsvTable } from '.';

describe('parseCsvTable', () => {
  it.each([
    ['two semicolons and three commas split on commas', 'a;b;c,d,e,f\n1', [['a;b;c', 'd', 'e', 'f'], ['1']]],
    ['three semicolons and two commas split on semicolons', 'a;b;c;d,e,f\r\n1;2', [['a', 'b', 'c', 'd,e,f'], ['1', '2']]],
    ['a tie splits on commas', 'a;b,c', [['a;b', 'c']]],
    ['a byte order mark is removed', '\uFEFFname;qty\n', [['name', 'qty']]],
    ['a quoted separator and line break stay in one cell', 'a;b\n"x;\r\ny";2', [['a', 'b'], ['x;\r\ny', '2']]],
    ['two quotes inside quotes give one', 'a;b\n"say ""hi""";2', [['a', 'b'], ['say "hi"', '2']]],
    ['a quote in the middle of a cell toggles quoting', 'a;b\nab"c;d"e;f', [['a', 'b'], ['abc;de', 'f']]],
    ['CR, LF and CRLF each end one row', 'a;b\r1;2\n3;4\r\n5;6', [['a', 'b'], ['1', '2'], ['3', '4'], ['5', '6']]],
    ['blank rows are dropped, a row of empty cells too', 'a;b\n\n ; \n1;2\n\n', [['a', 'b'], ['1', '2']]],
    ['an empty text has no rows', '', []],
  ])('%s', (_, text, rows) => {
    expect(parseCsvTable(text)).toEqual(rows);
  });

  it('fails on a quote still open at the end', () => {
    expect(() => parseCsvTable('a;b\n"open;2\n3;4')).toThrow(new FileRefusal(CSV_UNCLOSED_QUOTE));
    expect(() => parseCsvTable('a;b\n"x""')).toThrow(FileRefusal);
  });
});
