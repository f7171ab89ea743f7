// The check of a newer revision of the workbench's first script source: what
// the check found (or that there is nothing newer), the choices made for
// protected fields, and the two ways on: an updated draft, or keeping the plan.
import { useState } from 'react';

import { findNodeOfType, useZezazeStore } from '../../zezaze';
import { activeOf, type ProductionTable } from '../../documents';
import { checkWorkbenchScriptUpdate, keepCurrentScriptPlan, newerScriptRevision, type ScriptUpdateCheck, type ScriptUpdateChoices } from '../scriptUpdates';
import { applyScriptUpdateFromNode } from '../workbenchActions';

interface UpdateState {
  check?: ScriptUpdateCheck;
  none?: boolean;
  choices: ScriptUpdateChoices;
}

const store = () => useZezazeStore.getState();

export function useScriptUpdateCheck(id: string, table: ProductionTable, onApplied: () => void) {
  const [update, setUpdate] = useState<UpdateState>({ choices: {} });
  const sourceOf = () => {
    const first = activeOf(table)?.scriptSourceBindings?.[0];
    const doc = first ? findNodeOfType(store().nodes, first.sourceNodeId, 'creativeScriptNode') : undefined;
    const newer = first && doc ? newerScriptRevision(first, doc.data) : undefined;
    return { binding: first, newer };
  };
  const checkUpdates = () => {
    const { binding: first, newer } = sourceOf();
    const check = first && newer ? checkWorkbenchScriptUpdate(table, first.sourceNodeId, newer) : undefined;
    setUpdate({ check, none: !check, choices: {} });
  };
  const apply = async (structure: boolean) => {
    const { newer } = sourceOf();
    if (!update.check || !newer) return;
    try {
      await applyScriptUpdateFromNode(id, update.check, newer, update.choices, structure);
      setUpdate({ choices: {} });
      onApplied();
    } catch {
      // The check panel stays as it was.
    }
  };
  const keep = () => {
    const check = update.check;
    if (!check) return;
    store().updateNodeData(id, keepCurrentScriptPlan(table, check.sourceNodeId, check.toRevisionId, Date.now()));
    setUpdate({ choices: {} });
  };

  return {
    ...update,
    newer: () => sourceOf().newer,
    checkUpdates,
    apply,
    keep,
    choose: (choices: ScriptUpdateChoices) => setUpdate({ ...update, choices }),
  };
}

export type ScriptUpdateCheckState = ReturnType<typeof useScriptUpdateCheck>;
