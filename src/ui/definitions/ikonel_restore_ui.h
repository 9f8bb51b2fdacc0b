/* Builder definition of the Restore Originals window. */
#ifndef IKONEL_UI_IKONEL_RESTORE_UI_H
#define IKONEL_UI_IKONEL_RESTORE_UI_H

/* Describes a dialog with an explanation, a scrolled list and the buttons Cancel and Restore. The
   list has visible headers but no columns or model, so code has to supply the columns, the rows
   and the check marks that the explanation speaks of. No signals are declared; the outcome arrives
   as the dialog's response, and the checked rows are then to be read from the model before the
   dialog is destroyed and its view with it. Extra height goes to the list, since the label above
   it does not expand. */
inline constexpr const char ikonel_restore_ui[] = R"UI(<?xml version="1.0"?>
<interface>
  <requires lib="gtk+" version="2.16"/>
  <object class="GtkDialog" id="restoredialog">
    <property name="border_width">5</property>
    <property name="title" translatable="yes">Restore Originals</property>
    <property name="default_width">560</property>
    <property name="default_height">340</property>
    <property name="type_hint">dialog</property>
    <property name="has_separator">False</property>
    <child internal-child="vbox">
      <object class="GtkVBox" id="restore-vbox">
        <property name="visible">True</property>
        <property name="spacing">6</property>
        <child>
          <object class="GtkLabel" id="restorelabel">
            <property name="visible">True</property>
            <property name="xalign">0</property>
            <property name="wrap">True</property>
            <property name="label" translatable="yes">Put back the icons of a theme as they were before ikonel first replaced them, or remove the files that ikonel wrote for a theme into your own icon folder. Space checks or unchecks the selected line.</property>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="position">0</property>
          </packing>
        </child>
        <child>
          <object class="GtkScrolledWindow" id="restorescroll">
            <property name="visible">True</property>
            <property name="hscrollbar_policy">automatic</property>
            <property name="vscrollbar_policy">automatic</property>
            <property name="shadow_type">in</property>
            <child>
              <object class="GtkTreeView" id="restoreview">
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="headers_visible">True</property>
              </object>
            </child>
          </object>
          <packing>
            <property name="position">1</property>
          </packing>
        </child>
        <child internal-child="action_area">
          <object class="GtkHButtonBox" id="restore-action_area">
            <property name="visible">True</property>
            <property name="layout_style">end</property>
            <child>
              <object class="GtkButton" id="restorecancel">
                <property name="label">gtk-cancel</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="use_stock">True</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="fill">False</property>
                <property name="position">0</property>
              </packing>
            </child>
            <child>
              <object class="GtkButton" id="restoreok">
                <property name="label" translatable="yes">_Restore</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="can_default">True</property>
                <property name="has_default">True</property>
                <property name="use_underline">True</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="fill">False</property>
                <property name="position">1</property>
              </packing>
            </child>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="pack_type">end</property>
            <property name="position">0</property>
          </packing>
        </child>
      </object>
    </child>
    <action-widgets>
      <action-widget response="-6">restorecancel</action-widget>
      <action-widget response="1">restoreok</action-widget>
    </action-widgets>
  </object>
</interface>
)UI";

#endif
