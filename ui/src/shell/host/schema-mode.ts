// Imported first by the main module: the page's policy admits only its own
// scripts, so the schema library must never generate code at run time.
import * as z from 'zod';

z.config({ jitless: true });
