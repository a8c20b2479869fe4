// The spreadsheet reader's bare build: the same API without the bundled
// polyfills, whose regenerator fallback evaluates code the page's policy refuses.
declare module 'exceljs/dist/exceljs.bare.min.js' {
  export * from 'exceljs';
}
