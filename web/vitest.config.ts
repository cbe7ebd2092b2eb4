import { defineConfig } from 'vitest/config';
import { PATIENCE_MS } from './tests/browser/patience.ts';

export default defineConfig({
  test: {
    projects: [
      {
        extends: true,
        test: { name: 'unit', include: ['tests/unit/**/*.test.ts'], environment: 'node', env: { TZ: 'Europe/Moscow' } },
      },
      {
        extends: true,
        test: {
          name: 'browser',
          include: ['tests/browser/**/*.test.ts'],
          environment: 'node',
          testTimeout: 30000,
          expect: { poll: { timeout: PATIENCE_MS } },
          hookTimeout: 60000,
          // Each worker drives a browser of its own.
          maxWorkers: '50%',
        },
      },
    ],
  },
});
