// A store failure named for the user: the kind in the interface's language with
// the host's detail after it; a failure of no known kind as the host said it.
import i18next from 'i18next';
import { describe, expect, it } from 'vitest';

import { storeFailureText } from './storeProblem';

const path = '/home/u/Documents/Vellumora Vurevo/data/projects.db';
const unreadable = `PROJECT_STORE_UNREADABLE: Failed to read journal_mode: file is not a database (file: ${path})`;

describe('storeFailureText', () => {
  it.each([
    ['zh', unreadable, `项目数据库无法读取（Failed to read journal_mode: file is not a database (file: ${path})）`],
    ['en', unreadable, `the project store cannot be read (Failed to read journal_mode: file is not a database (file: ${path}))`],
    ['zh', 'PROJECT_STORE_NEWER: store version 9 (file: /p.db)', '项目数据库由更新版本的应用写入（store version 9 (file: /p.db)）'],
    ['en', 'PROJECT_STORE_UNREADABLE', 'the project store cannot be read'],
    // Another kind, or none, stays the host's own text.
    ['zh', 'SQLITE_BUSY: database is locked', 'SQLITE_BUSY: database is locked'],
    ['en', 'Failed to write: disk full', 'Failed to write: disk full'],
  ])('in %s: %s', (language, message, shown) => {
    expect(storeFailureText(message, i18next.getFixedT(language))).toBe(shown);
  });

  it('reads in the save failure hint without the raw kind', () => {
    const t = i18next.getFixedT('zh');
    const hint = t('project.saveFailedHint', { message: storeFailureText(unreadable, t) });
    expect(hint).toContain('上次保存失败：项目数据库无法读取（Failed to read journal_mode');
    expect(hint).not.toContain('PROJECT_STORE_UNREADABLE');
  });
});
