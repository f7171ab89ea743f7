// Moving the storage root, shared by the storage page and the settings
// section: editing a new path, the migration dialog, and the migration itself.
// The dialog stays open on a failure so the user can retry or cancel.
import { useState } from 'react';

import { pickDirectory } from '../shell/host';
import { useProjectStore } from '../zezaze';
import { formatBytes } from './format';
import { failureMessage, type SetStorageMessage } from './message';
import { storageGateway } from './storageGateway';

export interface StorageLocationOptions {
  /** The storage root in force ("" until known). */
  root: string;
  setRoot: (root: string) => void;
  setMessage: SetStorageMessage;
  /** Runs after a successful migration, once the project list is reloaded. */
  afterMigration?: () => Promise<void> | void;
}

export function useStorageLocation({ root, setRoot, setMessage, afterMigration }: StorageLocationOptions) {
  const [editingPath, setEditingPath] = useState(false);
  const [newPath, setNewPath] = useState('');
  const [pendingNewPath, setPendingNewPath] = useState<string | null>(null);
  const [showMigrationDialog, setShowMigrationDialog] = useState(false);
  const [migrating, setMigrating] = useState(false);
  const [migrationProgress, setMigrationProgress] = useState<string | null>(null);
  const [cleanOldChecked, setCleanOldChecked] = useState(false);

  const target = newPath.trim();
  const canStartMigration = !migrating && target !== '' && target !== root;

  return {
    editingPath,
    newPath,
    pendingNewPath,
    showMigrationDialog,
    migrating,
    migrationProgress,
    cleanOldChecked,
    canStartMigration,
    setNewPath,
    setCleanOldChecked,
    startEditing: () => {
      setNewPath(root);
      setEditingPath(true);
    },
    stopEditing: () => setEditingPath(false),
    browse: async () => {
      try {
        const chosen = await pickDirectory();
        if (chosen) setNewPath(chosen);
      } catch {
        // a picker that fails changes nothing
      }
    },
    requestMigration: () => {
      if (!canStartMigration) return;
      setPendingNewPath(target);
      setCleanOldChecked(false);
      setShowMigrationDialog(true);
    },
    cancelMigration: () => {
      if (migrating) return;
      setShowMigrationDialog(false);
      setPendingNewPath(null);
    },
    confirmMigration: async () => {
      if (!pendingNewPath || migrating) return;
      const destination = pendingNewPath;
      setMigrating(true);
      setMigrationProgress('storagePage.migratingProgress');
      setMessage(null);
      try {
        const result = await storageGateway.migrate({ newRoot: destination, cleanOld: cleanOldChecked });
        setRoot(destination);
        setEditingPath(false);
        setShowMigrationDialog(false);
        setPendingNewPath(null);
        setMessage({ key: 'storagePage.migrationComplete', values: { files: result.filesCopied, bytes: formatBytes(result.bytesCopied) } });
        await useProjectStore.getState().forceHydrate();
        await afterMigration?.();
      } catch (error) {
        setMessage(failureMessage(error));
      } finally {
        setMigrating(false);
        setMigrationProgress(null);
      }
    },
  };
}

export type StorageLocation = ReturnType<typeof useStorageLocation>;
