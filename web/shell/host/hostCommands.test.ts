// The page's answer table against the host's command table: hostCommands.json
// holds the names of the host's command families (the host's dispatcher test
// writes it and checks it from its side). Every host command has an answer
// schema here or is listed with the reason the page never calls it through the
// bridge, and every schema names a command the host has.
import { describe, expect, it } from 'vitest';

import { answers } from './answers';
import hostCommands from './hostCommands.json';

/** Host commands the page does not call through the bridge, each with why. */
const notCalledByPage: Record<string, string> = {
  upsert_project_record: 'the page saves through upsert_project_record_v2 and upsert_project_delta',
  check_latest_release_tag: 'the page asks the updater service (plugin:updater|check)',
  split_image: 'the page splits through split_image_source, which takes any image source',
  save_image_source_to_downloads: 'the page saves to a path or folder the user picks (save_image_source_to_path, save_image_source_to_directory)',
  save_image_source_to_app_debug_dir: 'no page feature writes to the debug folder',
  copy_image_source_to_clipboard: 'no page feature copies an image out',
  generate_image: 'the page submits jobs and polls them (submit_generate_image_job, get_generation_jobs)',
  list_models: 'the page reads the platform catalogue (list_platform_models)',
  get_enhanced_task_status: 'the page polls its jobs (get_generation_jobs)',
  submit_feedback: 'no page feature sends provider feedback',
  get_feedback_status: 'no page feature sends provider feedback',
  register_image_asset: 'the page registers images through register_existing_image_as_asset',
  batch_asset_project_reference_counts: 'no page feature shows per-project reference counts',
  load_agent_brain_run: 'the page keeps no brain-run records',
  save_agent_brain_run: 'the page keeps no brain-run records',
  list_agent_brain_runs: 'the page keeps no brain-run records',
  save_agent_brain_event: 'the page records turn events instead (save_agent_turn_event_vnext)',
  list_agent_brain_events: 'the page records turn events instead (list_agent_turn_events_vnext)',
  save_agent_maturity_incident_vnext: 'the page keeps no maturity records',
  list_agent_maturity_incidents_vnext: 'the page keeps no maturity records',
  save_agent_maturity_candidate_day_vnext: 'the page keeps no maturity records',
  list_agent_maturity_candidate_days_vnext: 'the page keeps no maturity records',
  resend_left_request: 'sent raw at start, before the bridge runs, and its answer is not read (leftRequests.ts)',
};

const familyOf = new Map(Object.entries(hostCommands).flatMap(([family, names]) => names.map((name) => [name, family] as const)));
// The framework services ("plugin:<service>|<operation>") are the host's service rows, not its command families.
const pageCommands = Object.keys(answers).filter((name) => !name.startsWith('plugin:'));

describe('the answer table', () => {
  it('has a schema for every host command the page calls, and lists why it calls no other', () => {
    const missing = [...familyOf].filter(([name]) => !(name in answers) && !(name in notCalledByPage)).map(([name, family]) => `${family}: ${name}`);
    expect(missing).toEqual([]);
    expect(Object.keys(notCalledByPage).filter((name) => !familyOf.has(name) || name in answers)).toEqual([]);
  });

  it('names only commands the host has', () => {
    expect(pageCommands.filter((name) => !familyOf.has(name))).toEqual([]);
  });
});
