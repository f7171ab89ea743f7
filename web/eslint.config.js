// The import layers: shell is the lowest, the features build on it, the app
// assembles them. A feature reaches another feature only through its index.ts.
import importPlugin from 'eslint-plugin-import';
import tseslint from 'typescript-eslint';

const features = ['zezaze', 'generation', 'library', 'settings', 'agent', 'storage', 'production', 'tools'];

// A feature's drawn parts may sit in views.ts, so that importing its index does not load them.
// The canvas's in-memory host is the one test part other features' unit tests may reach directly.
// A domain model inside a feature is reached through its own index.
const domainEntries = ['./model/index.ts', './catalogue/index.ts', './media/index.ts'];
const exceptFor = (feature) => (feature === 'zezaze' ? ['./index.ts', './test/fakeHost.ts'] : ['./index.ts', './views.ts', ...domainEntries]);

const zones = [
  { target: './shell', from: ['./app', ...features.map((f) => `./${f}`)], message: 'shell is the lowest layer: it imports no feature and not the app.' },
  ...features.map((f) => ({ target: `./${f}`, from: './app', message: 'A feature does not import the app that assembles it.' })),
  ...features.map((f) => ({ target: './app', from: `./${f}`, except: ['./index.ts'], message: `Reach ${f} through its index.ts.` })),
  ...features.flatMap((f) =>
    features
      .filter((other) => other !== f)
      .map((other) => ({ target: `./${f}`, from: `./${other}`, except: exceptFor(other), message: `Reach ${other} through its index.ts.` })),
  ),
];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { import: importPlugin, '@typescript-eslint': tseslint.plugin },
    settings: { 'import/resolver': { typescript: { project: './tsconfig.json' } } },
    linterOptions: { reportUnusedDisableDirectives: 'error', noInlineConfig: true },
    rules: {
      'import/no-restricted-paths': ['error', { basePath: import.meta.dirname, zones }],
      'import/no-unresolved': 'error',
    },
  },
  // A test never runs alone (a left `.only` would skip the rest of the suite in silence), and the
  // network and the web view's storage are reached only through the bridge (shell/host, with the
  // local store in shell/storage/localStore.ts), never raw from a feature.
  {
    files: ['**/*.{ts,tsx}'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: 'MemberExpression[object.name=/^(describe|it|test)$/][property.name="only"]',
          message: 'No .only: every test of the suite runs.',
        },
      ],
    },
  },
  {
    files: ['**/*.{ts,tsx}'],
    ignores: ['shell/host/**', 'shell/storage/localStore.ts', '**/*.test.{ts,tsx}', '**/test/**', 'e2e/**', 'bench/**'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'fetch', message: 'Reach the network through the bridge (shell/host fetchUrl).' },
        { name: 'localStorage', message: 'Reach local storage through shell/storage/localStore.ts.' },
      ],
      'no-restricted-properties': [
        'error',
        ...['window', 'globalThis', 'self'].flatMap((object) => [
          { object, property: 'fetch', message: 'Reach the network through the bridge (shell/host fetchUrl).' },
          { object, property: 'localStorage', message: 'Reach local storage through shell/storage/localStore.ts.' },
        ]),
      ],
    },
  },
);
