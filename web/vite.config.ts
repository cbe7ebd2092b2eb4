import { defineConfig } from 'vite';

export default defineConfig({
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every picture stays a file of its own; the two tray pictures are inlined on purpose.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    rolldownOptions: {
      // The facility clients loaded on first use import the main script's bridge back.
      output: { chunkFileNames: 'assets/index-[hash].js' },
    },
  },
});
