import type { Plugin } from 'vite';

export function preloadRoot(): Plugin;
