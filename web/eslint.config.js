// The import rules, written as data. First the tiers, lowest first, each a list
// of top-level folders: a folder imports only from its own tier and the tiers
// below it, in tests too. Below the canvas sit the shared models every feature
// reads; above it the features, one tier each, in the order of `featureOrder`:
// a feature imports only the features before it. Then the entries: a folder
// reaches a shared model or a feature only through its entry files. The web
// root's entry (main.tsx), its string table assembly (textParts.ts) and the test
// harness (test/) sit outside the tiers. `npm run graph` adds what a rule per
// import cannot see: no two folders import each other, either way round.
import importPlugin from 'eslint-plugin-import';
import tseslint from 'typescript-eslint';

/**
 * The models below the canvas, each importing nothing above shell: media references and their caches, the media
 * model catalogue (its providers and the models of each kind), the production documents, the settings store.
 */
const sharedModels = ['media', 'catalogue', 'documents', 'settingsStore'];

/**
 * The features above the canvas, lowest first. The library records what generation makes; production
 * documents draw with generation's media; the canvas tools work on both; the storage page clears the
 * generation caches and the library's trash; the settings show all of these; the agent drives them all.
 */
const featureOrder = ['library', 'generation', 'production', 'tools', 'storage', 'settings', 'agent'];

const tiers = [
  { name: 'shell', folders: ['shell'] },
  { name: 'the shared models', folders: sharedModels },
  { name: 'the canvas', folders: ['zezaze'] },
  ...featureOrder.map((feature) => ({ name: `the feature ${feature}`, folders: [feature] })),
  { name: 'the app', folders: ['app'] },
];

const tierOf = (folder) => tiers.findIndex((tier) => tier.folders.includes(folder));
const tierFolders = tiers.flatMap((tier) => tier.folders);

// A folder may not import a folder of a higher tier.
const tierZones = tierFolders.flatMap((target) =>
  tierFolders
    .filter((from) => tierOf(from) > tierOf(target))
    .map((from) => ({
      target: `./${target}`,
      from: `./${from}`,
      message: `${target} is in ${tiers[tierOf(target)].name}, below ${from} (${tiers[tierOf(from)].name}): it may import only from its own tier and those below.`,
    })),
);

// A feature's drawn parts may sit in views.ts, so that importing its index does not load them, and its
// node types in nodeTypes.ts, so that installing them loads neither.
// The canvas's in-memory host is the one test part other features' unit tests may reach directly;
// defineNode.ts defines a node type without loading the catalogue that lists the types.
const features = ['zezaze', ...featureOrder];
const entriesOf = (folder) => [
  './index.ts',
  ...(features.includes(folder) ? ['./views.ts', './nodeTypes.ts'] : []),
  ...(folder === 'zezaze' ? ['./defineNode.ts', './test/fakeHost.ts'] : []),
];

const guarded = [...sharedModels, ...features];
const entryZones = ['app', ...guarded].flatMap((target) =>
  guarded
    .filter((other) => other !== target)
    .map((other) => ({ target: `./${target}`, from: `./${other}`, except: entriesOf(other), message: `Reach ${other} through its entries: ${entriesOf(other).join(', ')}.` })),
);

const zones = [...tierZones, ...entryZones];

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
  // No function of shipped code runs past 150 lines: a longer one is split by concern into hooks,
  // components and store slices beside it. Tests, the end-to-end suite and benchmarks are not shipped.
  {
    files: ['**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}', '**/test/**', 'e2e/**', 'bench/**'],
    rules: { 'max-lines-per-function': ['error', { max: 150 }] },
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
