import type { Plugin } from 'vite';

export function bundledFiles(): Plugin;
